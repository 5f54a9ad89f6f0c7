/*
 * Turns the kind held by a saved-place error into a fixed English message. description() picks one
 * of seven strings by kind_, and what() in the header passes the same text on as a C string, so
 * both report the same words.
 */
#include "store/LocalPlaceError.h"

namespace tervalane {

const std::string& LocalPlaceError::description() const {
    // Static, so the returned reference, and the pointer what() takes from it, outlive the call
    // and the error object. The 20 is part of the text and follows no constant.
    static const std::string limit = "You can save up to 20 local places. Remove a place from Go > "
                                     "Saved Local Places > Remove Saved Place, then save this "
                                     "folder again.";
    static const std::string changed =
        "This saved place changed or was removed. Reload Saved Places and choose it again.";
    static const std::string accessRequired =
        "Tervalane needs permission to open this saved folder again. Choose the original folder "
        "to restore access.";
    static const std::string differentFolder =
        "The selected folder is not the original saved place. Choose the original folder, or "
        "remove the old place and save this folder separately.";
    static const std::string pathInUse =
        "A different saved folder already uses this path. Remove its shortcut from Go > Saved "
        "Local Places > Remove Saved Place, then save this folder again. The existing saved place "
        "has been kept.";
    static const std::string homeUnavailable =
        "Your home folder could not be located. Use Go > Choose Local Folder to select the folder "
        "you want to open.";
    static const std::string workspaceBusy =
        "Finish the current file operation or pause transfers before choosing a different local "
        "folder. Your current folder has been kept.";
    // There is no default label, so compilers that check switches over enums can point out a Case
    // added without a message.
    switch (kind_) {
    case Case::limit:
        return limit;
    case Case::changed:
        return changed;
    case Case::accessRequired:
        return accessRequired;
    case Case::differentFolder:
        return differentFolder;
    case Case::pathInUse:
        return pathInUse;
    case Case::homeUnavailable:
        return homeUnavailable;
    case Case::workspaceBusy:
        return workspaceBusy;
    }
    // Reached when kind_ holds a value outside the enumerators, such as one made by a cast; the
    // function must still return a string.
    return changed;
}

} // namespace tervalane
