/*
 * Picks the review heading from whether a key was expected and already trusted.
 */
#include "ui/connect/PresentedKey.h"

namespace tervalane {

std::string PresentedKey::title() const {
    if (!expected)
        return "Verify Server Identity";
    return remembered ? "Server Identity Has Changed" : "Server Fingerprint Doesn’t Match";
}

} // namespace tervalane
