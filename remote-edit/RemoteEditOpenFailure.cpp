/*
 * Maps each reason for a failed opening to a fixed message.
 */
#include "remote-edit/RemoteEditOpenFailure.h"

namespace tervalane {

// The texts are function statics, built on the first call and returned by reference. The pointer
// what() takes from them therefore stays valid after the exception object is gone, and later calls
// allocate nothing.
const std::string& RemoteEditOpenFailure::description() const {
    static const std::string preparing =
        "A working copy of this file is already being prepared in another window. Wait for it to "
        "finish, then try again.";
    static const std::string ambiguousCopies =
        "More than one working copy exists for this file. Open the copy you want from Remote "
        "Edits. All copies have been kept.";
    static const std::string unavailableCopy =
        "The existing working copy or its original could not be verified. Review it in Remote "
        "Edits before opening another copy. Its saved state and remaining files were kept.";
    static const std::string invalidRecord =
        "Tervalane could not read an existing working-copy record. Its saved state and files were "
        "kept. Review Remote Edits before trying again.";
    switch (kind_) {
    case Case::preparing:
        return preparing;
    case Case::ambiguousCopies:
        return ambiguousCopies;
    case Case::unavailableCopy:
        return unavailableCopy;
    // Shares the return after the switch, so the function also has a result for a value outside
    // the enumeration.
    case Case::invalidRecord:
        break;
    }
    return invalidRecord;
}

} // namespace tervalane
