/*
 * Runs feed answers through the shared parsers under the publicApp policy and turns an
 * announcement into a notice with a plain-text message.
 */
#include "kit/HalvexAnnouncementContent.h"
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexPublicFeeds.h"
#include "kit/HalvexUpdateFeed.h"

namespace halvex {

// Only the message is converted from HTML; title and link are copied unchanged.
HalvexPublicNotice::HalvexPublicNotice(const HalvexAnnouncement& announcement)
    : id(std::to_string(announcement.identifier)), title(announcement.title),
      message(HalvexPublicFeeds::plainText(announcement.messageHTML)), link(announcement.link) {}

std::optional<std::string> HalvexPublicFeeds::trustedWebsiteURL(std::string_view text) {
    return HalvexAnnouncementContent::trustedURL(text);
}

HalvexUpdate HalvexPublicFeeds::parseUpdate(std::string_view body, const std::string& family) {
    return HalvexUpdateFeed::parse(body, family, HalvexFeedPolicy::publicApp);
}

std::optional<HalvexPublicNotice> HalvexPublicFeeds::parseNotice(std::string_view body) {
    const auto announcement = HalvexAnnouncementService::parse(body, HalvexFeedPolicy::publicApp);
    // No announcement is a normal outcome, passed on as no notice.
    if (!announcement)
        return std::nullopt;
    return HalvexPublicNotice(*announcement);
}

bool HalvexPublicFeeds::isNewer(std::string_view version, std::string_view than) {
    // compare() may yield no order; that counts as not newer, just like equal or older.
    const auto order = HalvexFeedPolicy::publicApp.compare(version, than);
    return order && *order == std::strong_ordering::greater;
}

} // namespace halvex
