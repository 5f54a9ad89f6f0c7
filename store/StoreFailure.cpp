/*
 * Turns a failure's kind into the fixed text the user sees. The texts are function-local statics,
 * so the reference returned, and the pointer what() takes from it, stay valid after the failure
 * object is destroyed.
 */
#include "store/StoreFailure.h"

namespace tervalane {

// The first call builds all the strings, whichever kind is asked for; the language runs that
// initialization once even when several threads arrive together. Later calls only go through the
// switch.
const std::string& StoreFailure::description() const {
    static const std::string database = "Tervalane could not open or update its local database. "
                                        "Check available disk space and permissions.";
    static const std::string workspaceInUse =
        "Another copy of Tervalane is using this workspace. Quit the other copy, then reopen "
        "Tervalane to continue safely.";
    // Raised when a stored row's id disagrees with its payload, as in savedTransfers, so the text
    // speaks of reading and not of the user's last action.
    static const std::string invalidRecord =
        "Tervalane could not read the saved record. Its contents were preserved.";
    static const std::string siteChanged =
        "This saved site changed or was removed. Reopen it in Sites and review its current "
        "settings before trying again.";
    static const std::string editChanged =
        "This working copy’s publication state changed or was removed. Reopen Remote Edits and "
        "review its current status before publishing again.";
    // trustedSSHKey raises this when saved sites and trust records together give one server two or
    // more fingerprints, since it then has no single key to return.
    static const std::string conflictingSSHKeys =
        "This server has more than one saved SSH fingerprint. Review its keys in Trusted SSH "
        "Servers before connecting.";
    // Has to fit two callers: rememberSSHKey given a key with another fingerprint, and
    // forgetSSHServer when the stored keys differ from those the user was shown.
    static const std::string sshTrustChanged =
        "The saved trust for this server changed. Review its current key and try again.";
    static const std::string sshServerInUse =
        "Close this server’s connections and pause or finish its transfers before forgetting its "
        "key.";
    static const std::string passwordNotSupported =
        "This site does not use a saved account password. For SFTP, connect with Password and "
        "remember the server’s identity before saving a password.";
    static const std::string credentialRecoveryRequired =
        "The site change could not be completed, and keyring recovery also failed. Check this "
        "site’s sign-in details before reconnecting.";
    switch (kind_) {
    case Case::database:
        return database;
    case Case::workspaceInUse:
        return workspaceInUse;
    case Case::invalidRecord:
        return invalidRecord;
    case Case::siteChanged:
        return siteChanged;
    case Case::editChanged:
        return editChanged;
    case Case::conflictingSSHKeys:
        return conflictingSSHKeys;
    case Case::sshTrustChanged:
        return sshTrustChanged;
    case Case::sshServerInUse:
        return sshServerInUse;
    case Case::passwordNotSupported:
        return passwordNotSupported;
    case Case::credentialRecoveryRequired:
        return credentialRecoveryRequired;
    }
    // Reached only if kind_ holds a value with no label above.
    return database;
}

} // namespace tervalane
