/*
 * Keeps a bounded log of connection events on the transfer owner, with a number for each endpoint
 * in place of its address. log finds or assigns the number, trims old events and their names, then
 * appends. The map from endpoint to number and the map from number to name are bounded separately,
 * so a name is written again with each event.
 */
#include "platform/AsciiCase.h"
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace tervalane {

namespace {

// At 5000 events the oldest 100 are dropped and the new one makes 4901, so trimming runs once per
// hundred events instead of on each one.
constexpr std::size_t largestLog = 5000;
constexpr std::size_t trimmedEvents = 100;
constexpr std::size_t largestSiteMap = 5000;

// FTP and FTP with TLS share a scheme, so they share a site number; the
// host's letter case does not count.
std::string endpointKey(const Connection& connection) {
    return std::string(connection.transport().scheme()) + "://" +
           ascii::lowercased(connection.host()) + ":" + std::to_string(connection.port());
}

// The text holds codes and no message. A network failure with transport code 28 and server reply 0
// gives "28/0"; no error, or a kind not listed, gives an empty text.
std::string codeOf(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        switch (failure.kind()) {
        case TervalaneError::Case::network:
            return std::to_string(failure.transportCode()) + "/" +
                   std::to_string(failure.serverReply());
        case TervalaneError::Case::sshHostKeyMismatch:
            return "60/0";
        case TervalaneError::Case::localIO:
            return "Local " + std::to_string(failure.errorNumber());
        default:
            return {};
        }
    } catch (...) {
        return {};
    }
}

} // namespace

void WorkspaceModel::log(ConnectionEvent::Action action, const Connection& connection,
                         std::exception_ptr error) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->log(action, connection, std::move(error));
        return;
    }
    const std::string key = endpointKey(connection);
    if (!eventSites_.contains(key)) {
        // Clearing the map does not reset the counter, so an endpoint seen again gets a new number
        // and older events keep theirs.
        if (eventSites_.size() >= largestSiteMap)
            eventSites_.clear();
        eventSites_.emplace(key, nextSiteNumber_++);
    }
    const std::int64_t site = eventSites_.at(key);
    if (events_.size() >= largestLog) {
        events_.erase(events_.begin(), events_.begin() + trimmedEvents);
        // A name is kept while at least one remaining event uses its number.
        std::unordered_set<std::int64_t> remaining;
        for (const ConnectionEvent& event : events_)
            remaining.insert(event.site);
        std::erase_if(eventSiteNames_,
                      [&](const auto& entry) { return !remaining.contains(entry.first); });
    }
    // Written after the trim, which may just have removed this site's name because its earlier
    // events were dropped.
    eventSiteNames_[site] = connection.host() + ":" + std::to_string(connection.port());
    events_.push_back(ConnectionEvent{Uuid::random(), Date::now(), site, connection.transport(),
                                      action, codeOf(error)});
    emit changed();
}

std::string WorkspaceModel::eventSiteName(std::int64_t site) const {
    const WorkspaceModel& owner = root();
    if (auto found = owner.eventSiteNames_.find(site); found != owner.eventSiteNames_.end())
        return found->second;
    // A number without a name still gives a readable label, such as "Site 3".
    return "Site " + std::to_string(site);
}

void WorkspaceModel::clearEvents() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    // Events, names and numbers go together: numbering starts at 1 again, and an event left behind
    // would take on the name of a new site.
    owner.eventSites_.clear();
    owner.eventSiteNames_.clear();
    owner.nextSiteNumber_ = 1;
    owner.publish(owner.events_, {});
}

} // namespace tervalane
