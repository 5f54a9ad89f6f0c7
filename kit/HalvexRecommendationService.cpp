/*
 * Chooses the recommendation on show, tells the observers and moves on by timer. Starting,
 * stopping, dismissing, switching and rotating change the state and then call refresh(), which
 * works out the candidate anew, stores the next launch's index, starts or cancels the rotation and
 * notifies when the result differs. Fresh generation ids mark each start, stop and cancelled
 * rotation, so that calls still under way or timers still pending can tell they are out of date.
 */
#include "kit/HalvexRecommendationService.h"

#include "kit/HalvexDiagnostics.h"
#include "kit/HalvexError.h"
#include "platform/qt/EventLoop.h"

#include <QPointer>
#include <cmath>
#include <limits>
#include <set>

namespace halvex {

namespace {

const std::string invalidCatalog =
    "The recommendation catalog is too large or contains duplicate items.";

} // namespace

HalvexRecommendationService::HalvexRecommendationService(
    const HalvexProduct& product, std::vector<HalvexRecommendation> catalog,
    std::shared_ptr<HalvexPreferences> preferences,
    std::shared_ptr<HalvexAnnouncementService> announcements, tervalane::TimerSource& timers,
    HalvexAnnouncementService::MonotonicClock monotonicTime)
    : allowsRecommendations_(product.allowsProductRecommendations &&
                             (product.distributionChannel == "retail" ||
                              product.distributionChannel == "development")),
      preferences_(std::move(preferences)), announcements_(std::move(announcements)),
      catalog_(std::move(catalog)), timers_(timers), monotonicTime_(std::move(monotonicTime)) {
    // The set merges equal ids, so a size below the catalog's means a repeat.
    std::set<std::string> identifiers;
    for (const auto& recommendation : catalog_)
        identifiers.insert(recommendation.id());
    if (catalog_.size() > 64 || identifiers.size() != catalog_.size())
        throw HalvexError::invalid(invalidCatalog);
    if (!catalog_.empty()) {
        // Anything that is no number in the range of 64 bits counts as 0.
        const double stored = preferences_->doubleValue(nextRecommendationKey, 0);
        double index = 0;
        // Converting a double outside the 64-bit range to an integer is undefined, and 2^63 itself
        // no longer fits. In a catalog of 5, a stored 7.9 becomes 7 and selects index 2; a stored
        // -3 becomes 0.
        if (std::isfinite(stored) && stored >= -0x1p63 && stored < 0x1p63)
            index = std::max(0.0, std::trunc(stored));
        selectedIndex_ = std::size_t(std::int64_t(index) % std::int64_t(catalog_.size()));
    }
}

// Read from the preferences on each call; a switch that was never stored counts as not off.
bool HalvexRecommendationService::switchedOff() const {
    return preferences_->boolValue(HalvexAnnouncementService::checksDisabledKey, false);
}

bool HalvexRecommendationService::isEnabled() const {
    return allowsRecommendations_ && !switchedOff();
}

bool HalvexRecommendationService::setEnabled(bool enabled) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The key holds "disabled", so the value is stored inverted.
    if (!allowsRecommendations_ || !preferences_->set(HalvexAnnouncementService::checksDisabledKey,
                                                      HalvexPreferenceValue(!enabled)))
        return false;
    // The news service tells its followers, this service among them.
    if (announcements_)
        announcements_->preferencesDidReload();
    // Still needed when there is no news service or this one has not started; a repeat without a
    // change notifies nobody.
    refresh();
    return true;
}

QUuid HalvexRecommendationService::addObserver(Observer observer) {
    TERVALANE_ASSERT_MAIN_THREAD();
    const QUuid identifier = QUuid::createUuid();
    // The first call happens before the caller has the identifier, so a handler cannot remove
    // itself during it.
    observers_[identifier] = observer;
    observer(current_);
    return identifier;
}

void HalvexRecommendationService::removeObserver(const QUuid& identifier) {
    observers_.erase(identifier);
}

void HalvexRecommendationService::start() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!allowsRecommendations_ || started_)
        return;
    started_ = true;
    // Kept locally to compare after registering: a stop and a new start in between leave started_
    // true, and only the generation shows them.
    const QUuid generation = lifecycleGeneration_ = QUuid::createUuid();
    if (announcements_) {
        // The news service may hold the handler longer than this object lives; the pointer then
        // turns null.
        QPointer<HalvexRecommendationService> self(this);
        const QUuid registration = announcements_->addChecksObserver([self](bool) {
            if (self)
                self->refresh();
        });
        // The first call may have stopped or restarted this service.
        if (!started_ || lifecycleGeneration_ != generation) {
            announcements_->removeChecksObserver(registration);
            return;
        }
        checksObserver_ = registration;
    }
    refresh();
}

void HalvexRecommendationService::stop() {
    TERVALANE_ASSERT_MAIN_THREAD();
    started_ = false;
    // Tells a start() still in the middle of registering that it has been overtaken.
    lifecycleGeneration_ = QUuid::createUuid();
    if (checksObserver_ && announcements_)
        announcements_->removeChecksObserver(*checksObserver_);
    checksObserver_.reset();
    cancelRotation();
    // With started_ false there is no candidate, so observers are told that nothing is
    // recommended.
    refresh();
}

bool HalvexRecommendationService::dismissForSession() {
    // Neither start() nor stop() clears this.
    dismissedThisSession_ = true;
    refresh();
    return true;
}

void HalvexRecommendationService::refresh() {
    std::optional<HalvexRecommendation> candidate;
    if (started_ && allowsRecommendations_ && !switchedOff() && !dismissedThisSession_ &&
        !catalog_.empty())
        candidate = catalog_[selectedIndex_];

    // Stored once per selection, and only when it is really shown: index 2 of 3 stores 0. As the
    // flag is set first, a failed save is recorded but not tried again for this selection.
    if (candidate && !advancedForSelection_) {
        // The next launch starts with the one after this.
        advancedForSelection_ = true;
        const auto next = std::int64_t((selectedIndex_ + 1) % catalog_.size());
        if (!preferences_->set(nextRecommendationKey, HalvexPreferenceValue(next)))
            HalvexDiagnostics::shared().record("The next local recommendation could not be saved.");
    }
    // A single entry has nothing to rotate to.
    if (candidate && catalog_.size() >= 2)
        startRotation();
    else
        cancelRotation();

    // The very first refresh notifies even when the result is none, which equals the initial
    // state.
    if (candidate == current_ && refreshed_)
        return;
    refreshed_ = true;
    current_ = candidate;
    // Copied so that a handler may add or remove observers without upsetting the loop; one removed
    // during the round may still be called.
    std::vector<Observer> handlers;
    for (const auto& [identifier, observer] : observers_)
        handlers.push_back(observer);
    for (const auto& handler : handlers) {
        // A handler that changed the selection has had the newer one sent
        // to everybody.
        if (current_ != candidate)
            break;
        handler(candidate);
    }
}

void HalvexRecommendationService::startRotation() {
    // refresh() comes here on every pass with a candidate, and a running rotation must keep its
    // deadline.
    if (rotating_)
        return;
    rotating_ = true;
    rotationDeadline_ = monotonicTime_() + double(rotationInterval.count());
    scheduleRotation(rotationGeneration_);
}

// The lambda copies the generation. The argument may refer to the member itself, which changes on
// cancelling.
void HalvexRecommendationService::scheduleRotation(const QUuid& generation) {
    // One firing schedules the next; a cancelled rotation's firing does nothing.
    timers_.schedule(rotationInterval, this, [this, generation] {
        if (generation != rotationGeneration_)
            return;
        // Scheduled before the tick, because the tick's handlers may cancel the rotation; the
        // firing scheduled here then finds a newer generation.
        scheduleRotation(generation);
        automaticTick();
    });
}

void HalvexRecommendationService::cancelRotation() {
    // Pending firings are not withdrawn; they no longer match and return at once.
    rotationGeneration_ = QUuid::createUuid();
    rotating_ = false;
    rotationDeadline_.reset();
}

void HalvexRecommendationService::automaticTick() {
    // The deadline makes extra calls harmless: with a rotation started at 100 seconds, a call at
    // 120 does nothing and one at 130 moves on.
    if (!started_ || !allowsRecommendations_ || switchedOff() || !current_ || catalog_.size() < 2 ||
        !rotationDeadline_ || *rotationDeadline_ > monotonicTime_())
        return;
    selectedIndex_ = (selectedIndex_ + 1) % catalog_.size();
    // A new selection, so refresh() stores the index after it.
    advancedForSelection_ = false;
    // Counted from now, so a late tick moves on by one entry and does not catch up. It must be set
    // here, since startRotation() leaves a running rotation alone.
    rotationDeadline_ = monotonicTime_() + double(rotationInterval.count());
    refresh();
}

} // namespace halvex
