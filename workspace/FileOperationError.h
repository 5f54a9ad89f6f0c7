#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace tervalane {

// The file operations' own composed failures: a domain ("Tervalane" or
// "Tervalane.FileOperations"), code 1, and the user text as description.
class FileOperationError : public std::exception {
public:
    enum class Case {
        // A move to another disk: the verified copy stays, the Trash refused
        // the original.
        copyKeptOriginalNotTrashed,
        // The item's disk has no Trash we may use; nothing was moved.
        trashUnavailable,
        // A deletion that stopped after some of the selected items were done.
        partialDeletion,
    };

    explicit FileOperationError(Case kind);
    // partialDeletion: done of total items in the pane, and why it stopped.
    static FileOperationError partialDeletion(bool server, std::size_t done, std::size_t total,
                                              const std::string& reason);

    Case kind() const { return kind_; }
    std::string_view domain() const;
    int code() const { return 1; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const FileOperationError& a, const FileOperationError& b) {
        return a.kind_ == b.kind_;
    }

private:
    FileOperationError(Case kind, std::string description);

    Case kind_;
    std::string description_;
};

} // namespace tervalane
