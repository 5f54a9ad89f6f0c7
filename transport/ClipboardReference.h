#pragma once

#include "platform/ContinuousClock.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tervalane {

// The file clipboard's time-limited claim on the system clipboard.
struct ClipboardReference {
    Uuid identifier;
    std::int64_t changeCount; // the clipboard's change count when the claim was made
    ContinuousClock::time_point expires;

    // Still ours: the clipboard is unchanged, the claim has not expired and the
    // identifier is exactly our UUID's upper-case text.
    bool accepts(std::optional<std::string_view> identifierText, std::int64_t currentChangeCount,
                 ContinuousClock::time_point now) const {
        return currentChangeCount == changeCount && now < expires && identifierText &&
               *identifierText == identifier.text();
    }
};

} // namespace tervalane
