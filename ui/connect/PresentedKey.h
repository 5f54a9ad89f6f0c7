#pragma once

#include "platform/Uuid.h"
#include "transport/SSHHost.h"
#include "transport/SSHHostKey.h"

#include <optional>
#include <string>

namespace tervalane {

// A server's host key put before the user for review, with the key the sheet
// expected instead, if any.
struct PresentedKey {
    // New for every presentation, so a new value opens a fresh review.
    Uuid id = Uuid::random();
    SSHHost endpoint;
    // What the server presents now.
    SSHHostKey key;
    std::optional<SSHHostKey> expected;
    // Whether expected is a trusted key rather than one typed in the form or
    // trusted once.
    bool remembered = false;

    // The heading of the review.
    std::string title() const;

    friend bool operator==(const PresentedKey&, const PresentedKey&) = default;
};

} // namespace tervalane
