/*
 * Supplies the message for each of the sheet's own refusals, chosen by kind.
 */
#include "ui/connect/ConnectFailure.h"

namespace tervalane {

const std::string& ConnectFailure::description() const {
    // Static storage keeps the returned reference, and the pointer what() takes from it, valid
    // after the exception is gone.
    static const std::string passwordChanged =
        "This site’s saved password changed or was removed while the connection was being "
        "prepared. Reopen the site to load its current password, or enter a password to connect.";
    static const std::string differentSavedKey =
        "The entered fingerprint differs from the remembered key. Review it in Trusted SSH "
        "Servers.";
    return kind_ == Case::passwordChanged ? passwordChanged : differentSavedKey;
}

} // namespace tervalane
