#pragma once

#include "kit/HalvexProduct.h"
#include "platform/Date.h"

#include <optional>
#include <string>

namespace halvex {

class HalvexAnnouncementService;
class HalvexUpdateService;

// Everything the kit's settings pane shows, read from the product, the two
// services and the stored preferences.
struct HalvexSettingsSnapshot {
    // Who delivers updates to this copy.
    enum class UpdateProvider { halvex, appStore, external };

    HalvexSettingsSnapshot(const HalvexProduct& product, const HalvexUpdateService& updates,
                           const HalvexAnnouncementService& announcements);

    UpdateProvider provider;
    std::string productName;
    std::string version;
    bool checking;
    bool automaticUpdates;
    std::optional<tervalane::Date> lastCheck;
    std::string updateMessage;
    bool showsAnnouncements;
    bool announcementsEnabled;
    bool permitsRecommendations;

    friend bool operator==(const HalvexSettingsSnapshot&, const HalvexSettingsSnapshot&) = default;
};

// How the hosting application adapts the pane: its own privacy statement
// (empty hides it) and whether the news switch may speak of recommendations.
struct HalvexSettingsConfiguration {
    std::string privacySummary;
    bool showsRecommendations = false;

    friend bool operator==(const HalvexSettingsConfiguration&,
                           const HalvexSettingsConfiguration&) = default;
};

} // namespace halvex
