#pragma once

#include "testing/MainThreadDriver.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "workspace/WorkspaceModel.h"

#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace tervalane::testing {

// What one connection attempt's completion received, and how often.
struct AttemptOutcome {
    int calls = 0;
    std::exception_ptr error;
};

// Starts an attempt; the returned outcome fills in when it completes.
inline std::shared_ptr<AttemptOutcome> startConnecting(WorkspaceModel& workspace,
                                                       const Connection& connection,
                                                       std::optional<RemotePath> start) {
    auto outcome = std::make_shared<AttemptOutcome>();
    workspace.connect(connection, std::move(start), [outcome](std::exception_ptr error) {
        ++outcome->calls;
        outcome->error = std::move(error);
    });
    return outcome;
}

// The attempt's error, nullptr once the session is committed.
inline std::exception_ptr connectTo(MainThreadDriver& driver, WorkspaceModel& workspace,
                                    const Connection& connection,
                                    std::optional<RemotePath> start = std::nullopt) {
    auto outcome = startConnecting(workspace, connection, std::move(start));
    EXPECT_TRUE(driver.runUntil([&] { return outcome->calls > 0; }));
    return outcome->error;
}

// Waits until the remote pane's listing was applied.
inline void settle(MainThreadDriver& driver, WorkspaceModel& workspace) {
    EXPECT_TRUE(driver.runUntil([&] { return !workspace.remoteBusy(); }));
}

// Waits until the newest change of the recent connections is saved, so that
// no store call is still under way when the workspace goes.
inline void settleRecents(MainThreadDriver& driver, const WorkspaceModel& workspace) {
    EXPECT_TRUE(driver.runUntil([&] {
        const auto& recording = workspace.recentUpdateTask();
        return !recording || recording->finished();
    }));
}

inline std::string textOf(const std::exception_ptr& error) {
    if (!error)
        return "success";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

inline std::vector<std::string> namesOf(const std::vector<FileRow>& rows) {
    std::vector<std::string> names;
    for (const FileRow& row : rows)
        names.push_back(row.name());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tervalane::testing
