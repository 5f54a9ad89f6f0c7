#include "workspace/FileOperationError.h"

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
    }
    return {};
}

} // namespace

FileOperationError::FileOperationError(Case kind) : kind_(kind), description_(textOf(kind)) {}

std::string_view FileOperationError::domain() const {
    return "Tervalane";
}

} // namespace tervalane
