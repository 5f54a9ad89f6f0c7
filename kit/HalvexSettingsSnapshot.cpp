/*
 * Gathers the values for the settings pane in one pass of the constructor's initialiser list. The
 * members are held by value, so a snapshot does not follow later changes in the services and two
 * snapshots can be compared to find out whether something changed. The helpers sort the product by
 * its distribution.
 */
#include "kit/HalvexSettingsSnapshot.h"

#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexUpdateService.h"
#include "kit/StoredDate.h"

namespace halvex {

namespace {

// The maker's own editions; compared exactly.
bool makersChannel(const std::string& channel) {
    return channel == "retail" || channel == "development";
}

HalvexSettingsSnapshot::UpdateProvider providerFor(const HalvexProduct& product) {
    // This test comes first, so an app store copy is reported as appStore whatever its channel
    // says.
    if (product.isAppStoreDistribution())
        return HalvexSettingsSnapshot::UpdateProvider::appStore;
    if (makersChannel(product.distributionChannel))
        return HalvexSettingsSnapshot::UpdateProvider::halvex;
    return HalvexSettingsSnapshot::UpdateProvider::external;
}

} // namespace

// showsAnnouncements goes by the channel alone, without the app store test that provider makes
// first. The announcement key stores "disabled", so it is negated here: the fallback of false
// makes announcements count as enabled.
HalvexSettingsSnapshot::HalvexSettingsSnapshot(const HalvexProduct& product,
                                               const HalvexUpdateService& updates,
                                               const HalvexAnnouncementService& announcements)
    : provider(providerFor(product)), productName(product.displayName), version(product.version),
      checking(updates.checking()), automaticUpdates(updates.preferences().boolValue(
                                        HalvexUpdateService::automaticChecksKey, true)),
      lastCheck(
          StoredDate::legacyDate(updates.preferences().object(HalvexUpdateService::lastCheckKey))),
      updateMessage(updates.lastMessage()),
      showsAnnouncements(makersChannel(product.distributionChannel)),
      announcementsEnabled(!announcements.preferences().boolValue(
          HalvexAnnouncementService::checksDisabledKey, false)),
      permitsRecommendations(product.permitsExternalProductRecommendations()) {}

} // namespace halvex
