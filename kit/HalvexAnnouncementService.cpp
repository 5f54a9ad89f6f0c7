/*
 * Fetches the maker's notice at intervals, hands one at a time to the owner's callbacks and stores
 * how it was dismissed. start() begins a chain of timer ticks; a due tick posts check(), whose
 * request answers on a worker, and the answer is posted to the main thread, where finishCheck()
 * parses it and present() filters it. A change of generation_ voids a check under way, and one of
 * timerGeneration_ voids an old timer. The preferences keep the switch and the histories, while a
 * "remind later" lives only in memory.
 */
#include "kit/HalvexAnnouncementService.h"

#include "kit/HalvexDiagnostics.h"
#include "platform/SystemVersion.h"
#include "platform/qt/EventLoop.h"

#include <charconv>
#include <chrono>
#include <ctime>

namespace halvex {

namespace {

const std::string failureLine = "The Halvex announcement check could not be completed.";
const std::string historyTooLarge = "The saved announcement history is too large to update safely.";
const std::string choiceNotSaved = "The announcement choice could not be saved. Please try again.";

// A signed 64-bit decimal number with an optional sign, or none.
std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars takes no plus sign, so it is removed first: "+12" gives 12. Trailing text as in
    // "12a", or a value beyond 64 bits, gives none.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Empty pieces are dropped: "3,,5," gives "3" and "5". The loop ends because start moves past the
// last comma or the end of the text each time.
std::vector<std::string> splitAtCommas(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string_view trimmedOfSpace(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

// Seconds with a fraction. Changes to the wall clock do not move this time, so intervals and
// deferrals measured with it do not jump.
double HalvexAnnouncementService::systemUptime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// previouslyDisabled_ is set from checksDisabled(), which reads preferences_, so preferences_ must
// stay declared before it in the class.
HalvexAnnouncementService::HalvexAnnouncementService(HalvexProduct product,
                                                     std::shared_ptr<HalvexPreferences> preferences,
                                                     HalvexFeedPolicy policy,
                                                     std::shared_ptr<HalvexHTTPTransport> transport,
                                                     tervalane::TimerSource& timers,
                                                     MonotonicClock monotonicTime)
    : product_(std::move(product)), preferences_(std::move(preferences)), policy_(policy),
      transport_(std::move(transport)), timers_(timers), monotonicTime_(std::move(monotonicTime)),
      previouslyDisabled_(checksDisabled()) {}

HalvexAnnouncementService::HalvexAnnouncementService(HalvexProduct product,
                                                     std::shared_ptr<HalvexPreferences> preferences)
    : HalvexAnnouncementService(std::move(product), std::move(preferences),
                                HalvexFeedPolicy::legacyDesktop,
                                std::make_shared<HalvexHTTPClient>()) {}

std::shared_ptr<HalvexAnnouncementService>
HalvexAnnouncementService::makePublic(HalvexProduct product,
                                      std::shared_ptr<HalvexPreferences> preferences) {
    return std::make_shared<HalvexAnnouncementService>(std::move(product), std::move(preferences),
                                                       HalvexFeedPolicy::publicApp,
                                                       std::make_shared<HalvexHTTPClient>());
}

// Members go in reverse order: the request is cancelled and its worker joined
// while the service still exists.
HalvexAnnouncementService::~HalvexAnnouncementService() = default;

// In any other channel start() does nothing and check() returns before making a request.
bool HalvexAnnouncementService::checksRunInChannel() const {
    return product_.distributionChannel == "retail" ||
           product_.distributionChannel == "development";
}

bool HalvexAnnouncementService::checksDisabled() const {
    return preferences_->boolValue(checksDisabledKey, false);
}

// The stored value is the opposite of the argument, since the key says disabled. When saving
// fails, nothing is announced and the running state stays as it was.
bool HalvexAnnouncementService::setChecksEnabled(bool enabled) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!preferences_->set(checksDisabledKey, HalvexPreferenceValue(!enabled)))
        return false;
    preferencesDidReload();
    return true;
}

// Brings the service in line with the stored switch. previouslyDisabled_ is updated before any
// callback runs, so a nested call compares against the new state and not the old one.
void HalvexAnnouncementService::preferencesDidReload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    const bool disabled = checksDisabled();
    const bool wasDisabled = std::exchange(previouslyDisabled_, disabled);
    if (disabled) {
        invalidateCheck();
        withdraw();
    } else if (wasDisabled && started_) {
        // Makes a check due at once; otherwise switching on again would wait out what is left of
        // the last interval.
        nextCheck_ = monotonicTime_();
        automaticTick();
    }
    if (onChange)
        onChange();

    // The identifiers are copied first because a handler may add or remove observers, which would
    // upset a loop over the map itself.
    std::vector<QUuid> followers;
    for (const auto& [identifier, handler] : checksObservers_)
        followers.push_back(identifier);
    for (const QUuid& identifier : followers) {
        // A follower that changed the switch has had the new state announced
        // by the nested re-read; this older state is not sent any further.
        if (checksDisabled() != disabled)
            break;
        const auto found = checksObservers_.find(identifier);
        if (found == checksObservers_.end())
            continue;
        // A copy, so that a handler that removes itself is not destroyed while it runs.
        const auto handler = found->second;
        handler(!disabled);
    }
}

// The handler is called at once with the current state, before the caller has the identifier, and
// again on later re-reads of the switch.
QUuid HalvexAnnouncementService::addChecksObserver(std::function<void(bool)> handler) {
    TERVALANE_ASSERT_MAIN_THREAD();
    const QUuid identifier = QUuid::createUuid();
    checksObservers_[identifier] = handler;
    handler(checksEnabled());
    return identifier;
}

void HalvexAnnouncementService::removeChecksObserver(const QUuid& identifier) {
    checksObservers_.erase(identifier);
}

void HalvexAnnouncementService::start() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (started_ || starting_ || !checksRunInChannel())
        return;
    starting_ = true;
    // Makes the first check due immediately. started_ must be set before automaticTick(), which
    // does nothing without it.
    nextCheck_ = monotonicTime_();
    started_ = true;
    scheduleTick(++timerGeneration_);
    automaticTick();
    starting_ = false;
}

void HalvexAnnouncementService::scheduleTick(std::uint64_t timerGeneration) {
    // One firing reschedules the next, which repeats the tick; the context
    // drops a firing once the service is gone.
    timers_.schedule(tickInterval, this, [this, timerGeneration] {
        // After a stop and a new start, a timer of the earlier run finds another number here and
        // ends, so two chains of ticks never run side by side.
        if (!started_ || timerGeneration != timerGeneration_)
            return;
        scheduleTick(timerGeneration);
        automaticTick();
    });
}

// Deferrals and saved histories survive a stop, so a later start() still respects them.
void HalvexAnnouncementService::stop() {
    TERVALANE_ASSERT_MAIN_THREAD();
    invalidateCheck();
    started_ = false;
    ++timerGeneration_;
    withdraw();
}

void HalvexAnnouncementService::automaticTick() {
    if (!started_ || checksDisabled() || checking_ || monotonicTime_() < nextCheck_)
        return;
    // Moved on when the check is posted, not when it succeeds, so a failed check also waits a full
    // interval before the next try.
    nextCheck_ = monotonicTime_() + checkInterval;
    // The check runs in a later turn, unless a stop or the switch cancels it
    // first.
    tervalane::postTo(this, [this, generation = generation_] {
        if (generation == generation_)
            check();
    });
}

// Voids a check still waiting in the event loop, a request in progress and an answer already
// posted, since each carries the generation it began with.
void HalvexAnnouncementService::invalidateCheck() {
    ++generation_;
    // Dropping the request cancels it; its completion then finds another
    // generation.
    currentRequest_ = HalvexHTTPTask();
    // The voided answer returns early from finishCheck() and no longer clears this, so it is
    // cleared here.
    checking_ = false;
}

// Records no choice, so a later check may present the same notice again. The callback runs even
// when no notice was showing, and its handler must allow for that.
void HalvexAnnouncementService::withdraw() {
    currentAnnouncement_.reset();
    if (onPresentationDismissed)
        onPresentationDismissed();
}

void HalvexAnnouncementService::check() {
    if (!checksRunInChannel() || checksDisabled() || checking_)
        return;
    checking_ = true;
    // Captured by value for the completion; comparing it with generation_ later tells whether this
    // check still counts.
    const std::int64_t generation = generation_;

    const auto channel = product_.distributionChannel;
    const HalvexForm query{
        {"productsku", product_.sku},
        {"shortversion", product_.version},
        {"osname", std::string(HalvexFeedPolicy::platformName)},
        {"osversion", tervalane::platform::systemVersionTriple()},
        {"activity", "0"},
        {"appstore", channel == "appstore" ? "True" : "False"},
        {"setapp", channel == "setapp" ? "True" : "False"},
    };
    const std::string url = HalvexHTTPClient::serviceURL(requestPath, query);
    try {
        // The completion runs on the request's worker (or inline on a cancel);
        // the answer is taken on the main thread. The worker is joined before
        // the service goes, so this is still alive when it posts.
        currentRequest_ = transport_->request(
            url, "GET", std::nullopt, std::int64_t(maximumFeedBytes),
            [this, generation](HalvexHTTPResult result) {
                tervalane::postTo(this, [this, generation, result = std::move(result)] {
                    finishCheck(generation, result);
                });
            });
    } catch (const HalvexError&) {
        // No completion will follow a request that failed to start. Left set, checking_ would
        // block every later check.
        recordFailure(generation);
        checking_ = false;
    }
}

void HalvexAnnouncementService::finishCheck(std::int64_t generation, HalvexHTTPResult result) {
    if (generation != generation_)
        return;
    if (checksDisabled()) {
        // Dropped: the re-read that follows the switch cleans up.
    } else if (std::holds_alternative<HalvexError>(result)) {
        recordFailure(generation);
    } else if (const auto* response = std::get_if<HalvexHTTPResponse>(&result)) {
        // Another status means the service is unavailable; like every
        // error's, that text stays internal.
        if (response->status < 200 || response->status > 299) {
            recordFailure(generation);
        } else {
            try {
                // A reply without a notice presents nothing and is not recorded as a failure.
                if (const auto announcement = parse(response->body, policy_))
                    present(*announcement);
            } catch (const HalvexError&) {
                recordFailure(generation);
            }
        }
    }
    // The handler called by present() may have stopped the service or switched checks off and on.
    // The state then belongs to a newer generation and must not be cleared here.
    if (generation == generation_) {
        checking_ = false;
        currentRequest_ = HalvexHTTPTask();
    }
}

// A notice already showing is not replaced, and one that was acknowledged, ignored or put off
// until later is skipped.
void HalvexAnnouncementService::present(const HalvexAnnouncement& announcement) {
    if (currentAnnouncement_ || contains(announcement.identifier, acknowledgedKey) ||
        contains(announcement.identifier, ignoredKey))
        return;
    const auto deferred = deferredUntil_.find(announcement.identifier);
    if (deferred != deferredUntil_.end() && monotonicTime_() < deferred->second)
        return;
    // Set before the callback, so a handler can call dismiss() at once. The callback receives the
    // caller's object, which stays valid when dismiss() clears this one.
    currentAnnouncement_ = announcement;
    if (onAnnouncement)
        onAnnouncement(announcement);
}

// The error's own text is neither logged nor shown.
void HalvexAnnouncementService::recordFailure(std::int64_t generation) {
    if (generation == generation_)
        HalvexDiagnostics::shared().record(failureLine);
}

// Reads either form of history: an array of texts under the public policy, or comma-separated
// text, also used there when no array is stored. Numbers are compared rather than texts, so " 12
// ,15" contains 12, and pieces that are not numbers are passed over.
bool HalvexAnnouncementService::contains(std::int64_t identifier, const std::string& key) const {
    const auto stored = preferences_->object(key);
    if (policy_ == HalvexFeedPolicy::publicApp && stored && stored->array()) {
        for (const auto& entry : *stored->array())
            if (const auto* text = entry.text(); text && decimal(*text) == identifier)
                return true;
        return false;
    }
    for (const auto& part : splitAtCommas(preferences_->string(key, ""))) {
        const auto trimmed = trimmedOfSpace(part);
        if (!trimmed.empty() && decimal(trimmed) == identifier)
            return true;
    }
    return false;
}

// Builds the new history without saving it. The public policy returns an array, even when the
// stored history was comma-separated text; the other policy returns text.
HalvexPreferenceValue HalvexAnnouncementService::appending(std::int64_t identifier,
                                                           const std::string& key) const {
    const std::string added = std::to_string(identifier);
    if (policy_ == HalvexFeedPolicy::publicApp) {
        std::vector<std::string> entries;
        const auto stored = preferences_->object(key);
        if (stored && stored->array()) {
            // Entries that are not texts count as empty ones.
            for (const auto& entry : *stored->array())
                entries.push_back(entry.text() ? *entry.text() : std::string());
        } else {
            entries = splitAtCommas(preferences_->string(key, ""));
        }
        std::size_t bytes = 0;
        for (const auto& entry : entries)
            bytes += entry.size();
        // Checked before anything is added or trimmed, so an oversized history throws and stays
        // stored as it is.
        if (entries.size() > largestHistoryEntries || bytes > largestHistoryBytes)
            throw HalvexError::storage(historyTooLarge);
        if (!contains(identifier, key))
            entries.push_back(added);
        // New entries go to the end, so the oldest are removed from the front: one entry too many
        // drops the first.
        if (entries.size() > publicHistoryLength)
            entries.erase(entries.begin(), entries.end() - publicHistoryLength);
        tervalane::platform::PropertyListArray list;
        for (auto& entry : entries)
            list.emplace_back(std::move(entry));
        return list;
    }
    const std::string text = preferences_->string(key, "");
    if (text.size() > largestHistoryBytes)
        throw HalvexError::storage(historyTooLarge);
    // An identifier already present leaves the text unchanged; otherwise "3,5" with 8 becomes
    // "3,5,8".
    if (contains(identifier, key))
        return text;
    return text.empty() ? added : text + "," + added;
}

// Without a current notice this does nothing. A history too large or a failed save throws with the
// notice still current, so the same choice can be tried again.
void HalvexAnnouncementService::dismiss(HalvexAnnouncementDismissal kind) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!currentAnnouncement_)
        return;
    const std::int64_t identifier = currentAnnouncement_->identifier;
    if (kind == HalvexAnnouncementDismissal::remindLater) {
        // Nothing is saved here, so the deferral ends with this object.
        deferredUntil_[identifier] = monotonicTime_() + remindLaterInterval;
        currentAnnouncement_.reset();
        return;
    }
    // An ignored notice is entered in both histories, and both values go into a single setValues()
    // call.
    HalvexPreferenceDictionary values{{acknowledgedKey, appending(identifier, acknowledgedKey)}};
    if (kind == HalvexAnnouncementDismissal::ignore)
        values.emplace(ignoredKey, appending(identifier, ignoredKey));
    if (!preferences_->setValues(values))
        throw HalvexError::storage(choiceNotSaved);
    currentAnnouncement_.reset();
}

} // namespace halvex
