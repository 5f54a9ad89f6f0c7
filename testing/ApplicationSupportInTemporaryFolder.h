#pragma once

#include "platform/ApplicationSupportFolder.h"
#include "testing/TemporaryFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace tervalane::testing {

// The application-support folder is resolved once per process, so a whole
// test program gets one in a temporary folder before any test asks for it.
// Register it once per program with ::testing::AddGlobalTestEnvironment.
class ApplicationSupportInTemporaryFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TemporaryFolder>();
        setenv("XDG_DATA_HOME", folder_->path().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder_;
};

// The same, with the folder resolved at once, before any test sets a home of
// its own: for programs whose code reaches the folder (drop inboxes, upload
// runners) while tests change the environment.
class ResolvedApplicationSupport final : public ApplicationSupportInTemporaryFolder {
public:
    void SetUp() override {
        ApplicationSupportInTemporaryFolder::SetUp();
        (void)platform::applicationSupportFolder();
    }
};

} // namespace tervalane::testing
