#pragma once

#include "platform/PreferenceDomain.h"
#include "store/SiteStore.h"
#include "store/tests/RawDatabase.h"
#include "testing/MainThreadDriver.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace tervalane::testing {

// A root workspace over a real preference file and a real SQLite store, both
// in a fresh home folder.
class WorkspaceTest : public ::testing::Test {
protected:
    WorkspaceTest() { environment.home(folder.path()); }

    WorkspaceModel& start(TimerSource& timers = TimerSource::system()) {
        root = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"), timers);
        return *root;
    }

    // Writes the file as another process would, before a workspace reads it.
    void plant(const std::string& key, const platform::PropertyListValue& value) {
        platform::PreferenceDomain other(platform::PreferenceDomain::standardFolder(),
                                         platform::PreferenceDomain::applicationIdentifier);
        other.set(key, value);
        ASSERT_TRUE(other.synchronize());
    }

    // What the file holds now, once the writes asked for so far are done.
    std::optional<platform::PropertyListValue> stored(const std::string& key) {
        if (root)
            driver.finish(root->defaults().written(root.get()));
        platform::PreferenceDomain other(platform::PreferenceDomain::standardFolder(),
                                         platform::PreferenceDomain::applicationIdentifier);
        return other.value(key);
    }

    // A second connection to the root's database, opened once the store made it.
    std::unique_ptr<RawDatabase> rawDatabase() {
        return std::make_unique<RawDatabase>(root->store()->databaseIdentity());
    }

    MainThreadDriver driver;
    TemporaryFolder folder;
    ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> root;
};

} // namespace tervalane::testing
