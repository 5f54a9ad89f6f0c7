/*
 * Creates a file with given contents in a temporary folder and keeps a descriptor to it open until
 * the object goes away.
 */
#include "testing/LocalFile.h"

#include "testing/ChildProcess.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::testing {

LocalFile::LocalFile(const TemporaryFolder& folder, const std::string& name,
                     const std::string& contents)
    : path_(folder.file(name)) {
    // Written before the open, which has no O_CREAT and so needs the file to exist.
    writeTextFile(path_, contents);
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path_);
}

LocalFile::~LocalFile() {
    close(fd_);
}

std::int64_t LocalFile::size() const {
    struct stat status {};
    fstat(fd_, &status);
    return status.st_size;
}

std::string LocalFile::contents() const {
    return readTextFile(path_);
}

} // namespace tervalane::testing
