#pragma once

#include "platform/Bytes.h"

#include <optional>
#include <string>

namespace tervalane {

// The keyring read of a queue restored at launch or started in the
// background: no prompt may open and the keyring is never unlocked for it.
struct QueueLaunchCredential {
    // The site password item of the account, or none when there is no item.
    // An account not in the form of a site account (64 lower-case hexadecimal
    // digits), a locked keyring and every other keyring failure are
    // TransferQueueFailure::credentialRequired.
    static std::optional<Bytes> read(const std::string& account);
};

} // namespace tervalane
