#pragma once

#include <functional>
#include <string>

namespace tervalane::remoteEdit {

// The irreversible steps of a local operation, each told right after it
// happened, so a test can stop the process at any of them.
enum class LocalOperationStep {
    renamed,  // an exclusive rename; the path is the destination
    saved,    // a save of the record; the path is empty
    unlinked, // an unlink; the path is the removed name
    trashed,  // the trash function returned; the path is where the item went
};

using LocalStepObserver = std::function<void(LocalOperationStep, const std::string& path)>;

} // namespace tervalane::remoteEdit
