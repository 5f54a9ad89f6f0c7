#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace tervalane {

// Stands where the desktop would coordinate a write at a promised location:
// Linux has no file presenters to tell, so it runs the accessor with the same
// path, unless cancelled before. Any thread may cancel.
class FileCoordinator {
public:
    // False, without running accessor, once cancel() has been called.
    bool coordinateWriting(const std::string& path,
                           const std::function<void(const std::string&)>& accessor) const;
    void cancel();

private:
    std::atomic<bool> cancelled_ = false;
};

} // namespace tervalane
