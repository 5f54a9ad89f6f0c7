#pragma once

#include <string>

namespace tervalane::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away, also when the test fails.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

} // namespace tervalane::testing
