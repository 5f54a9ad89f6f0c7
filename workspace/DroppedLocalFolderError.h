#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why items dropped on the local pane without a folder were not opened as its
// folder, each with the one text the user sees.
class DroppedLocalFolderError : public std::exception {
public:
    enum class Case {
        // Several items, or anything but one local item.
        notOneFolder,
        // One item that is a file or a link.
        notAFolder,
        // The item could not be examined; the detail says why.
        unreadable,
    };

    explicit DroppedLocalFolderError(Case kind, std::string detail = {});

    Case kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Case kind_;
    std::string description_;
};

} // namespace tervalane
