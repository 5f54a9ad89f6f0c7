/*
 * Builds the errors that file operations throw, composing the user text at construction so that
 * what() can return a pointer into the stored string. Two cases take a fixed sentence from textOf,
 * while a partial deletion goes through its own factory, which adds the counts and the reason. The
 * domain is worked out from the case on request instead of being stored.
 */
#include "workspace/FileOperationError.h"

#include <utility>

namespace tervalane {

namespace {

std::string textOf(FileOperationError::Case kind) {
    switch (kind) {
    case FileOperationError::Case::copyKeptOriginalNotTrashed:
        return "The verified copy was saved in the destination. The original could not be moved "
               "to the Trash.";
    case FileOperationError::Case::trashUnavailable:
        return "The item could not be moved to the Trash because its disk has no Trash that can "
               "be used. No files were changed.";
    // Only the factory can word this case, since the text needs its counts; here the result is
    // empty.
    case FileOperationError::Case::partialDeletion:
        break;
    }
    return {};
}

} // namespace

FileOperationError::FileOperationError(Case kind) : kind_(kind), description_(textOf(kind)) {}

FileOperationError::FileOperationError(Case kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

// With server true, done 2 and total 5, the text begins "Deleted from the server: 2 of 5 selected
// items."
FileOperationError FileOperationError::partialDeletion(bool server, std::size_t done,
                                                       std::size_t total,
                                                       const std::string& reason) {
    return FileOperationError(
        Case::partialDeletion,
        std::string(server ? "Deleted from the server" : "Moved to the Trash") + ": " +
            std::to_string(done) + " of " + std::to_string(total) +
            " selected items. The operation stopped before the remaining items were "
            "completed.\n\n" +
            reason + "\n\nRefresh the folder and review the remaining items before trying again.");
}

std::string_view FileOperationError::domain() const {
    return kind_ == Case::partialDeletion ? "Tervalane.FileOperations" : "Tervalane";
}

} // namespace tervalane
