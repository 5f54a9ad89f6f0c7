#include "workspace/ConnectionEvent.h"

namespace tervalane {

std::string_view displayText(ConnectionEvent::Action action) {
    using Action = ConnectionEvent::Action;
    switch (action) {
    case Action::connected:
        return "Connected";
    case Action::disconnected:
        return "Disconnected";
    case Action::listingFailed:
        return "Listing failed";
    case Action::downloadStarted:
        return "Download started";
    case Action::uploadStarted:
        return "Upload started";
    case Action::completed:
        return "Transfer completed";
    case Action::paused:
        return "Paused";
    case Action::cancelled:
        return "Cancelled";
    case Action::failed:
        return "Needs review";
    case Action::retry:
        return "Retry scheduled";
    }
    return {};
}

} // namespace tervalane
