/*
 * Turns a queue failure's kind into the fixed text shown to the user. The strings are static and
 * shared by all failures, so what() can hand out a pointer into them that outlives the exception.
 */
#include "store/TransferQueueFailure.h"

namespace tervalane {

// Every string is built on the first call and only read afterwards. The first three texts answer a
// refused queue edit; the other five tell the user what to restore or review before resuming a
// transfer.
const std::string& TransferQueueFailure::description() const {
    static const std::string changed =
        "The transfer queue changed. Review its current order and try again.";
    static const std::string notPending =
        "Only pending transfers can be reordered. Active transfers keep their current work.";
    static const std::string differentPriority =
        "Move transfers within the same priority, or change their priority first.";
    static const std::string missingProfile =
        "Reconnect to the original saved site and resume this transfer. Its sign-in details could "
        "not be restored automatically.";
    // One text serves both a changed and a removed site, so a caller need not tell them apart.
    static const std::string changedProfile =
        "The saved site changed or was removed. Review it and reconnect before resuming this "
        "transfer.";
    static const std::string credentialRequired =
        "Sign-in is required. Reconnect to the original site and resume this transfer. No "
        "password prompt was opened automatically.";
    static const std::string trustRequired =
        "The saved server identity needs review. Reconnect to the original site and verify its "
        "identity before resuming.";
    static const std::string accessRequired =
        "The original local folder is unavailable. Restore access to that folder before resuming "
        "this transfer.";
    // A new case needs its own label here; without one it falls through to the text for a changed
    // queue.
    switch (kind_) {
    case Case::changed:
        return changed;
    case Case::notPending:
        return notPending;
    case Case::differentPriority:
        return differentPriority;
    case Case::missingProfile:
        return missingProfile;
    case Case::changedProfile:
        return changedProfile;
    case Case::credentialRequired:
        return credentialRequired;
    case Case::trustRequired:
        return trustRequired;
    case Case::accessRequired:
        return accessRequired;
    }
    return changed;
}

} // namespace tervalane
