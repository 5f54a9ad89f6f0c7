/*
 * These tests pin down how the public feeds are read: version comparison, notices, website links
 * and updates. Links and updates are also checked against the services that share the rules,
 * HalvexAnnouncementContent and HalvexUpdateService, so that the two ways in cannot drift apart.
 */
#include "kit/HalvexAnnouncementContent.h"
#include "kit/HalvexError.h"
#include "kit/HalvexPublicFeeds.h"
#include "kit/HalvexUpdateService.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

TEST(HalvexPublicFeeds, ComparesVersionsUnderThePublicSyntax) {
    // Parts are compared as numbers: 10 is above 9, although "1.10" sorts before "1.9" as text.
    EXPECT_TRUE(HalvexPublicFeeds::isNewer("1.10", "1.9"));
    EXPECT_FALSE(HalvexPublicFeeds::isNewer("1.9", "1.10"));
    // A missing part counts as 0, so the two are equal and neither is newer.
    EXPECT_FALSE(HalvexPublicFeeds::isNewer("1.2", "1.2.0"));
    // A version that cannot be read, on either side, gives false and no exception, so no update is
    // offered on its account.
    EXPECT_FALSE(HalvexPublicFeeds::isNewer("2.0b", "1.0"));
    EXPECT_FALSE(HalvexPublicFeeds::isNewer("2.0", "v1"));
}

TEST(HalvexPublicFeeds, ReadsANoticeAsPlainText) {
    // A feed without a notice is a normal, empty result; a notice that is present but unusable
    // throws, as at the end of this test.
    EXPECT_FALSE(HalvexPublicFeeds::parseNotice("<announcements></announcements>"));
    const auto notice = HalvexPublicFeeds::parseNotice(
        "<announcements><latestnotice><UUID>42</UUID><title>News</title>"
        "<message><p>One.</p><p>Two.</p></message>"
        "<url>https://www.halvexsw.com/news</url></latestnotice></announcements>");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->id, "42");
    EXPECT_EQ(notice->title, "News");
    // Markup is dropped and the paragraphs are joined by a line break.
    EXPECT_EQ(notice->message, "One.\nTwo.");
    EXPECT_EQ(notice->link, "https://www.halvexsw.com/news");
    EXPECT_THROW(HalvexPublicFeeds::parseNotice("<a><latestnotice><UUID>x</UUID>"
                                                "<message>m</message></latestnotice></a>"),
                 HalvexError);
}

TEST(HalvexPublicFeeds, TrustsWhatANoticesLinkIsTrustedBy) {
    for (const char* text :
         {"https://www.halvexsw.com/a?b#c", " https://halvexsw.com/ ", "http://www.halvexsw.com/",
          "https://me@www.halvexsw.com/", "https://www.halvexsw.com:8443/", "https://example.com/"})
        EXPECT_EQ(HalvexPublicFeeds::trustedWebsiteURL(text),
                  HalvexAnnouncementContent::trustedURL(text))
            << text;
}

TEST(HalvexPublicFeeds, ReadsAnUpdateUnderThePublicConventions) {
    // Names two minimum systems on purpose: 6.1 from requirements_mac_sysvers takes precedence
    // over 5.0.
    const std::string body =
        "<v><tervalane><version>9.9</version><requirements_mac_sysvers>6.1"
        "</requirements_mac_sysvers><minimumSystemVersion>5.0</minimumSystemVersion>"
        "<macpath>https://www.halvexsw.com/Tervalane-9.9.deb</macpath>"
        "<releasenotes><p>A</p><b>B</b></releasenotes><requirements_mac>Any</requirements_mac>"
        "</tervalane></v>";
    const HalvexUpdate update = HalvexPublicFeeds::parseUpdate(body, "tervalane");
    EXPECT_EQ(update, HalvexUpdateService::parse(body, "tervalane", HalvexFeedPolicy::publicApp));
    EXPECT_EQ(update.minimumSystemVersion, "6.1");
    EXPECT_EQ(update.requirements, "Any");
    EXPECT_EQ(update.comparisonPolicy, HalvexFeedPolicy::publicApp);
    // 6.1.0 equals the minimum 6.1 and passes. 6.0.12 fails at its second part, 0 against 1,
    // whatever follows. "6.x" cannot be read and counts as not met.
    EXPECT_TRUE(update.systemRequirementsMet("6.1.0"));
    EXPECT_FALSE(update.systemRequirementsMet("6.0.12"));
    EXPECT_FALSE(update.systemRequirementsMet("6.x"));
    // Nested release notes are a conflict only under the older conventions.
    EXPECT_THROW(HalvexUpdateService::parse(body, "tervalane", HalvexFeedPolicy::legacyDesktop),
                 HalvexError);
    // The product's element name must match in case.
    EXPECT_THROW(HalvexPublicFeeds::parseUpdate(body, "Tervalane"), HalvexError);
}

} // namespace
} // namespace halvex
