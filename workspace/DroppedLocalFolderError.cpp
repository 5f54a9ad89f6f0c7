/*
 * Builds the message for a refused drop once, when the error is created, so that description() and
 * what() merely hand out the stored string.
 */
#include "workspace/DroppedLocalFolderError.h"

namespace tervalane {

namespace {

std::string describe(DroppedLocalFolderError::Case kind, const std::string& detail) {
    switch (kind) {
    case DroppedLocalFolderError::Case::notOneFolder:
        return "Drop one folder to open it in the local browser, or click Choose Folder. Choose a "
               "folder before dropping files to copy them.";
    case DroppedLocalFolderError::Case::notAFolder:
        return "Drop a folder to open it in the local browser. To copy files, choose their "
               "destination folder first.";
    // The one case that uses the detail; it is placed between the two sentences, so it should read
    // as a sentence of its own. For the other cases a given detail is ignored.
    case DroppedLocalFolderError::Case::unreadable:
        return "The dropped folder could not be opened. " + detail +
               "\n\nCheck that it is available and you have permission to open it, then try "
               "again.";
    }
    return {};
}

} // namespace

DroppedLocalFolderError::DroppedLocalFolderError(Case kind, std::string detail)
    : kind_(kind), description_(describe(kind, detail)) {}

} // namespace tervalane
