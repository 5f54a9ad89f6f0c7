#pragma once

#include "testing/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace tervalane::testing {

// The application-support folder is resolved once per process, so the whole
// test program gets one: a data home reached through a symbolic link, as a
// user whose home is a link has it.
class LinkedDataHome : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TemporaryFolder>();
        std::filesystem::create_directory(folder_->file("real"));
        std::filesystem::create_directory_symlink(folder_->file("real"), folder_->file("data"));
        setenv("XDG_DATA_HOME", folder_->file("data").c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

    // Where the data home really is.
    static std::string real() { return std::filesystem::canonical(folder_->file("real")); }

private:
    static inline std::unique_ptr<TemporaryFolder> folder_;
};

} // namespace tervalane::testing
