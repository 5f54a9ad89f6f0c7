#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "transport/TransferProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// One line of the connection log. A server appears only by its site number.
struct ConnectionEvent {
    enum class Action {
        connected,
        disconnected,
        listingFailed,
        downloadStarted,
        uploadStarted,
        completed,
        paused,
        cancelled,
        failed,
        retry,
    };

    Uuid id;
    Date time;
    std::int64_t site = 0;
    TransferProtocol mode = TransferProtocol::sftp;
    Action action = Action::connected;
    // "28/0", "60/0", "Local 13"; empty when there is no code.
    std::string code;

    // The event as copied and exported: the UTC time, "Site N", the
    // protocol, the action and the code, three blanks apart, the empty code
    // left out. No host or user name, so a line can be shared.
    std::string line() const;

    friend bool operator==(const ConnectionEvent&, const ConnectionEvent&) = default;
};

std::string_view displayText(ConnectionEvent::Action action);
// The action whose text this is exactly (letter case counts); none else.
std::optional<ConnectionEvent::Action> connectionEventAction(std::string_view text);

} // namespace tervalane
