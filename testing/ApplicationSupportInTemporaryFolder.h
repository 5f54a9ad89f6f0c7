#pragma once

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

} // namespace tervalane::testing
