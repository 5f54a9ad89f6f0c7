#pragma once

#include "platform/qt/WorkerCall.h"
#include "testing/MainThreadDriver.h"
#include "testing/WorkerGate.h"
#include "workspace/WorkspaceModel.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

namespace tervalane::testing {

inline void writeLocalFile(const std::string& path, const std::string& text = "") {
    std::ofstream(path) << text;
}

inline std::string readLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A folder choice started now, whose outcome the test reads later.
class LocalChoice {
public:
    LocalChoice(WorkspaceModel& workspace, const std::string& folder,
                std::function<bool()> isCurrent = {})
        : outcome_(std::make_shared<Outcome>()) {
        [](QCoro::Task<void> choice, std::shared_ptr<Outcome> outcome) -> QCoro::Task<> {
            try {
                co_await std::move(choice);
                outcome->text = "success";
            } catch (const std::exception& failure) {
                outcome->text = failure.what();
            }
        }(workspace.useLocalFolder(folder, true, std::move(isCurrent)), outcome_);
    }

    bool ended() const { return !outcome_->text.empty(); }
    // "success" or the error's text; empty while it runs.
    const std::string& outcome() const { return outcome_->text; }
    // Waits for the end.
    const std::string& outcome(MainThreadDriver& driver) const {
        EXPECT_TRUE(driver.runUntil([&] { return ended(); }));
        return outcome_->text;
    }

private:
    struct Outcome {
        std::string text;
    };
    std::shared_ptr<Outcome> outcome_;
};

// Lets the store calls the workspace asked for so far end, continuations
// included: a grant still being saved when the test ends would be left behind.
inline void settleStoreCalls(MainThreadDriver& driver, WorkspaceModel& workspace) {
    // The tasks waiting for their turn make their calls first.
    driver.drain();
    driver.finish([](WorkspaceModel& workspace) -> QCoro::Task<bool> {
        // The store's one thread answers in order, so this comes last.
        auto last =
            onWorker(QCoreApplication::instance(), workspace.storeCalls(), [] { return true; });
        co_return co_await last;
    }(workspace));
    driver.drain();
}

// Holds the workspace's reads of one folder at the gate.
inline void holdReadsOf(WorkspaceModel& workspace, WorkerGate& gate, const std::string& folder) {
    workspace.setLocalReadPause([&gate, folder](const std::string& reading) {
        if (reading == folder)
            gate.pass();
    });
}

} // namespace tervalane::testing
