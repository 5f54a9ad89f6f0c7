#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "transport/TransferProtocol.h"

#include <cstdint>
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

    friend bool operator==(const ConnectionEvent&, const ConnectionEvent&) = default;
};

std::string_view displayText(ConnectionEvent::Action action);

} // namespace tervalane
