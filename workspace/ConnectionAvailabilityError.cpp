/*
 * Holds the user's texts as function-local statics, so the reference returned, and the pointer
 * what() takes from it, stay valid after the error object is gone.
 */
#include "workspace/ConnectionAvailabilityError.h"

namespace tervalane {

const std::string& ConnectionAvailabilityError::description() const {
    static const std::string sessionLimit = "Close a server session before opening another.";
    static const std::string transfersPending =
        "Finish or cancel the current file operation and queued downloads before changing "
        "servers. Your current connection and transfer queue have been kept.";
    return kind_ == Case::sessionLimit ? sessionLimit : transfersPending;
}

} // namespace tervalane
