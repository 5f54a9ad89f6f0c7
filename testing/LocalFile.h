#pragma once

#include "testing/TemporaryFolder.h"

#include <cstdint>
#include <string>

namespace tervalane::testing {

// A local file opened for reading and writing, closed with the object.
class LocalFile {
public:
    LocalFile(const TemporaryFolder& folder, const std::string& name,
              const std::string& contents = "");
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    std::int64_t size() const;
    std::string contents() const;

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace tervalane::testing
