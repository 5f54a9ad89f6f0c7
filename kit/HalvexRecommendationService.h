#pragma once

#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexPreferences.h"
#include "kit/HalvexProduct.h"
#include "kit/HalvexRecommendation.h"
#include "platform/qt/TimerSource.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace halvex {

// Decides whether one of the maker's other products is recommended, which
// one, moves on to the next every 30 seconds while one is shown, remembers
// where the next launch starts, and follows the news switch
// ("WebNoticesCheckDisabled"). Nothing in this application creates one.
//
// Main thread only.
class HalvexRecommendationService final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* nextRecommendationKey = "HalvexNextRecommendation";
    static constexpr std::chrono::seconds rotationInterval{30};

    using Observer = std::function<void(const std::optional<HalvexRecommendation>&)>;

    // Throws HalvexError (invalid) for more than 64 entries or a repeated id.
    HalvexRecommendationService(const HalvexProduct& product,
                                std::vector<HalvexRecommendation> catalog,
                                std::shared_ptr<HalvexPreferences> preferences,
                                std::shared_ptr<HalvexAnnouncementService> announcements,
                                tervalane::TimerSource& timers = tervalane::TimerSource::system(),
                                HalvexAnnouncementService::MonotonicClock monotonicTime =
                                    HalvexAnnouncementService::systemUptime);

    const std::optional<HalvexRecommendation>& currentRecommendation() const { return current_; }
    std::size_t selectedIndex() const { return selectedIndex_; }

    bool isEnabled() const;
    // Stores the switch for news and recommendations together; false when
    // recommendations are not allowed or it was not stored.
    bool setEnabled(bool enabled);

    // Called at once with the current recommendation, then on every change.
    QUuid addObserver(Observer observer);
    void removeObserver(const QUuid& identifier);

    void start();
    void stop();
    void preferencesDidReload() { refresh(); }
    // Hides recommendations until the process ends.
    bool dismissForSession();
    // The rotation step of the timer.
    void automaticTick();

private:
    bool switchedOff() const;
    void refresh();
    void startRotation();
    void cancelRotation();
    void scheduleRotation(const QUuid& generation);

    bool allowsRecommendations_;
    std::shared_ptr<HalvexPreferences> preferences_;
    std::shared_ptr<HalvexAnnouncementService> announcements_;
    std::vector<HalvexRecommendation> catalog_;
    tervalane::TimerSource& timers_;
    HalvexAnnouncementService::MonotonicClock monotonicTime_;

    std::optional<HalvexRecommendation> current_;
    std::size_t selectedIndex_ = 0;
    bool started_ = false;
    QUuid lifecycleGeneration_ = QUuid::createUuid();
    bool dismissedThisSession_ = false;
    // The index after the current selection has been stored.
    bool advancedForSelection_ = false;
    bool refreshed_ = false;
    std::optional<QUuid> checksObserver_;
    std::map<QUuid, Observer> observers_;
    bool rotating_ = false;
    std::optional<double> rotationDeadline_;
    QUuid rotationGeneration_ = QUuid::createUuid();
};

} // namespace halvex
