/*
 * Gives each failure case its fixed message. The texts are function statics, so the returned
 * reference, and the pointer what() takes from it, stay valid even after the exception object is
 * gone.
 */
#include "remote-edit/RemoteEditPublicationFailure.h"

namespace tervalane {

const std::string& RemoteEditPublicationFailure::description() const {
    static const std::string busy = "Another operation is using this working copy. Wait for it to "
                                    "finish, then review its current status.";
    static const std::string legacyBaseline =
        "Tervalane cannot verify the version last published from this older working copy. Its "
        "local copy and server files are kept. Choose a new, unused filename.";
    static const std::string unchanged = "This working copy still matches its last published "
                                         "version. Save your changes in the editor before "
                                         "publishing again.";
    switch (kind_) {
    case Case::busy:
        return busy;
    case Case::legacyBaseline:
        return legacyBaseline;
    // Leaves the switch for the shared return below, so the function ends in a return whatever the
    // case.
    case Case::unchanged:
        break;
    }
    return unchanged;
}

} // namespace tervalane
