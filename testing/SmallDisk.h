#pragma once

#include "testing/TemporaryFolder.h"

#include <string>

namespace tervalane::testing {

// A fresh temporary folder holding a tmpfs of the given size, so that
// writes into it run out of space; unmounted when the object goes away.
// Mounting needs root, as the test runs have; otherwise it throws.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size = "64k");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const TemporaryFolder& folder() const { return folder_; }
    const std::string& path() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
};

} // namespace tervalane::testing
