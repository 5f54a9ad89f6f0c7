/*
 * Runs a write on the calling thread unless a flag, which is never reset, was set first.
 */
#include "transfer/FileCoordinator.h"

namespace tervalane {

bool FileCoordinator::coordinateWriting(
    const std::string& path, const std::function<void(const std::string&)>& accessor) const {
    // Looked at once: a cancel() while accessor runs does not interrupt it, and the result is
    // still true.
    if (cancelled_)
        return false;
    accessor(path);
    return true;
}

void FileCoordinator::cancel() {
    cancelled_ = true;
}

} // namespace tervalane
