#pragma once

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tervalane::testing {

// The file systems local folders are tested on: the build machine's disk and
// tmpfs (what /dev/shm is on Linux and what CI containers use for scratch).
inline std::vector<std::string> fileSystemBases() {
    std::vector<std::string> bases = {"/tmp"};
    if (std::filesystem::is_directory("/dev/shm"))
        bases.push_back("/dev/shm");
    return bases;
}

inline std::string baseName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param == "/tmp" ? "disk" : "tmpfs";
}

// A temporary folder on the file system given as the test parameter.
class OnFileSystem : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ScopedEnvironment environment;
        environment.set("TMPDIR", GetParam());
        folder_ = std::make_unique<TemporaryFolder>();
    }

    std::string path(const std::string& relative) const { return folder_->file(relative); }
    const std::string& root() const { return folder_->path(); }

private:
    std::unique_ptr<TemporaryFolder> folder_;
};

inline void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Names in a folder that begin with prefix.
inline std::vector<std::string> namesStartingWith(const std::string& folder,
                                                  const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path().filename().string());
    return found;
}

} // namespace tervalane::testing
