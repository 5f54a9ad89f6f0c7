#pragma once

#include "kit/HalvexAnnouncement.h"
#include "kit/HalvexAnnouncementFeed.h"
#include "kit/HalvexFeedPolicy.h"
#include "kit/HalvexHTTPClient.h"
#include "kit/HalvexPreferences.h"
#include "kit/HalvexProduct.h"
#include "platform/qt/TimerSource.h"

#include <QObject>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// The user's answer to a notice.
enum class HalvexAnnouncementDismissal { done, remindLater, ignore };

// Asks the maker's web service for a news notice at start and then every 12
// hours in the maker's own editions, hands a notice the user has not dealt
// with to its presenter, records the user's answer, and owns the news switch
// ("WebNoticesCheckDisabled") that the recommendations follow as well.
//
// Main thread only.
class HalvexAnnouncementService final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* checksDisabledKey = "WebNoticesCheckDisabled";
    static constexpr const char* acknowledgedKey = "WebNoticesAcknowledged";
    static constexpr const char* ignoredKey = "WebNoticesIgnored";
    static constexpr const char* requestPath = "/postback/checkannouncements.php";

    static constexpr std::size_t maximumFeedBytes = HalvexAnnouncementFeed::maximumFeedBytes;
    static constexpr double checkInterval = 43'200;
    static constexpr double remindLaterInterval = 43'200;
    static constexpr std::chrono::seconds tickInterval{60};
    static constexpr std::size_t publicHistoryLength = 200;
    static constexpr std::size_t largestHistoryEntries = 200'000;
    static constexpr std::size_t largestHistoryBytes = 1'048'576;

    // Seconds that only grow while the process runs.
    using MonotonicClock = std::function<double()>;
    static double systemUptime();

    static std::optional<HalvexAnnouncement> parse(std::string_view body, HalvexFeedPolicy policy) {
        return HalvexAnnouncementFeed::parse(body, policy);
    }

    HalvexAnnouncementService(HalvexProduct product, std::shared_ptr<HalvexPreferences> preferences,
                              HalvexFeedPolicy policy,
                              std::shared_ptr<HalvexHTTPTransport> transport,
                              tervalane::TimerSource& timers = tervalane::TimerSource::system(),
                              MonotonicClock monotonicTime = systemUptime);
    // The legacy feed with a new web-service client.
    HalvexAnnouncementService(HalvexProduct product,
                              std::shared_ptr<HalvexPreferences> preferences);
    // The public feed with a new web-service client.
    static std::shared_ptr<HalvexAnnouncementService>
    makePublic(HalvexProduct product, std::shared_ptr<HalvexPreferences> preferences);
    ~HalvexAnnouncementService() override;

    HalvexPreferences& preferences() const { return *preferences_; }
    const HalvexProduct& product() const { return product_; }
    HalvexFeedPolicy policy() const { return policy_; }

    bool checking() const { return checking_; }
    const std::optional<HalvexAnnouncement>& currentAnnouncement() const {
        return currentAnnouncement_;
    }

    // The presenter: show this notice; the notice was withdrawn, close it
    // without recording an answer. And: the switch was read again.
    std::function<void(const HalvexAnnouncement&)> onAnnouncement;
    std::function<void()> onPresentationDismissed;
    std::function<void()> onChange;

    bool canDisableChecks() const { return true; }
    bool checksDisabled() const;
    bool checksEnabled() const { return !checksDisabled(); }
    // Stores the inverse of the wanted state as one verified write, then
    // applies it; false when it was not stored (nothing else changes then).
    bool setChecksEnabled(bool enabled);

    void start();
    void stop();
    bool started() const { return started_; }

    // Reads the switch again and applies it: off withdraws the notice and
    // cancels a running check, back on checks at once while started; then
    // the change callback and the followers.
    void preferencesDidReload();

    // The handler is called at once and on every re-read with the enabled
    // state; an unknown identifier is ignored on removal.
    QUuid addChecksObserver(std::function<void(bool)> handler);
    void removeChecksObserver(const QUuid& identifier);

    // Records the answer to the current notice; nothing without one. Throws
    // HalvexError (storage) when the history is too large or the answer
    // cannot be saved; the notice stays current then.
    void dismiss(HalvexAnnouncementDismissal kind);

private:
    bool checksRunInChannel() const;
    void automaticTick();
    void scheduleTick(std::uint64_t timerGeneration);
    void check();
    void finishCheck(std::int64_t generation, HalvexHTTPResult result);
    void present(const HalvexAnnouncement& announcement);
    void recordFailure(std::int64_t generation);
    void invalidateCheck();
    void withdraw();

    bool contains(std::int64_t identifier, const std::string& key) const;
    HalvexPreferenceValue appending(std::int64_t identifier, const std::string& key) const;

    HalvexProduct product_;
    std::shared_ptr<HalvexPreferences> preferences_;
    HalvexFeedPolicy policy_;
    std::shared_ptr<HalvexHTTPTransport> transport_;
    tervalane::TimerSource& timers_;
    MonotonicClock monotonicTime_;

    bool checking_ = false;
    std::optional<HalvexAnnouncement> currentAnnouncement_;
    // The 60-second tick runs while started; a stop leaves an already
    // scheduled tick of the old timer without effect.
    bool started_ = false;
    bool starting_ = false;
    std::uint64_t timerGeneration_ = 0;
    HalvexHTTPTask currentRequest_;
    std::int64_t generation_ = 0;
    double nextCheck_ = 0;
    // Remind Later, in memory only: a restart offers the notice again.
    std::map<std::int64_t, double> deferredUntil_;
    bool previouslyDisabled_ = false;
    std::map<QUuid, std::function<void(bool)>> checksObservers_;
};

} // namespace halvex
