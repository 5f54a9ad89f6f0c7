#pragma once

#include "platform/FileSystem.h"
#include "store/FileIdentity.h"
#include "store/StoreFailure.h"
#include "store/TransferRecord.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace tervalane::testing {

// The error an action throws (a TervalaneError or StoreFailure case), or
// nothing when it succeeds; anything else fails the test.
using Outcome = std::variant<std::monostate, TervalaneError::Case, StoreFailure::Case>;

inline Outcome outcomeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TervalaneError& error) {
        return error.kind();
    } catch (const StoreFailure& failure) {
        return failure.kind();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
    }
    return {};
}

inline struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

inline bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

inline TransferRecord::Stage stageOf(const std::string& path) {
    const FileIdentity identity = FileIdentity::of(statusOf(path));
    return {identity.device, identity.inode};
}

// The local download folder of a test, named by its resolved path, as grants
// record it.
class DownloadFolder {
public:
    DownloadFolder() : path_(platform::realPath(folder_.path())) {}

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        writeTextFile(file(name), bytes);
    }
    std::string read(const std::string& name) const { return readTextFile(file(name)); }

private:
    TemporaryFolder folder_;
    std::string path_;
};

} // namespace tervalane::testing
