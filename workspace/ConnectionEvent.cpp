/*
 * Turns connection events into text: a label for an action, the action for a label, and the full
 * log line. Reading a label back compares it with displayText, so the labels exist in one place
 * and must stay distinct.
 */
#include "workspace/ConnectionEvent.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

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

std::optional<ConnectionEvent::Action> connectionEventAction(std::string_view text) {
    using Action = ConnectionEvent::Action;
    // The list is written out by hand: an action missing here would have a label but never be
    // recognised from it.
    for (Action action : {Action::connected, Action::disconnected, Action::listingFailed,
                          Action::downloadStarted, Action::uploadStarted, Action::completed,
                          Action::paused, Action::cancelled, Action::failed, Action::retry})
        if (displayText(action) == text)
            return action;
    return std::nullopt;
}

std::string ConnectionEvent::line() const {
    // Whole seconds: the fraction is dropped, never rounded up into the
    // next second.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(time.unixSeconds()));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Room for any int the fields could hold, so nothing is ever cut.
    std::array<char, 96> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string text = stamp.data();
    // Kept in a named string because the loop holds only a view of it.
    const std::string siteText = "Site " + std::to_string(site);
    for (const std::string_view part : {std::string_view(siteText), mode.rawValue(),
                                        displayText(action), std::string_view(code)}) {
        if (part.empty())
            continue;
        text += "   ";
        text += part;
    }
    return text;
}

} // namespace tervalane
