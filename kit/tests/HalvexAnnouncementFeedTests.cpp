#include "kit/HalvexAnnouncementContent.h"
#include "kit/HalvexAnnouncementFeed.h"
#include "kit/HalvexError.h"
#include "kit/HalvexWebsiteURL.h"
#include "platform/Unicode.h"

#include <gtest/gtest.h>
#include <ostream>
#include <variant>

using namespace halvex;

namespace halvex {

void PrintTo(const HalvexAnnouncement& notice, std::ostream* out) {
    *out << notice.identifier << " \"" << notice.title << "\" \"" << notice.messageHTML << "\" "
         << notice.link.value_or("(no link)");
}

} // namespace halvex

namespace {

const std::string domain = *HalvexWebsiteURL::bareDomain();
const std::string site = "https://www." + domain;

const std::string conflicting = "The announcement feed contains conflicting notices.";
const std::string invalidField = "The announcement feed has an invalid field.";
const std::string invalidIdentifier = "The announcement identifier is invalid.";
const std::string empty = "The announcement is empty.";

using Outcome = std::variant<std::optional<HalvexAnnouncement>, std::string>;

Outcome parsed(const std::string& body, HalvexFeedPolicy policy) {
    try {
        return HalvexAnnouncementFeed::parse(body, policy);
    } catch (const HalvexError& error) {
        EXPECT_EQ(error.kind(), HalvexError::Case::invalid);
        return error.description();
    }
}

std::string notice(const std::string& fields) {
    return "<latestnotice>" + fields + "</latestnotice>";
}

std::string feed(const std::string& inside) {
    return "<announcements>" + inside + "</announcements>";
}

Outcome found(std::int64_t id, std::string title, std::string message,
              std::optional<std::string> link = std::nullopt) {
    return std::optional<HalvexAnnouncement>(
        HalvexAnnouncement{id, std::move(title), std::move(message), std::move(link)});
}

const Outcome none = std::optional<HalvexAnnouncement>();

} // namespace

TEST(HalvexAnnouncementFeed, ParsesNoticesUnderBothPolicies) {
    const std::string fallback(HalvexAnnouncementContent::fallbackTitle);
    const std::string basic = "<UUID>7</UUID><message>Hello</message>";
    struct Case {
        std::string body;
        Outcome publicApp;
        Outcome legacy;
    };
    const Case cases[] = {
        {feed(""), none, none},
        {feed("<other/>"), none, none},
        {feed("<x>" + notice(basic) + "</x>"), none, none},
        {feed(notice(basic)), found(7, "From Halvex", "Hello"), found(7, fallback, "Hello")},
        {notice(basic), found(7, "From Halvex", "Hello"), none},
        // The document element is the one candidate, and it has no identifier.
        {notice(notice(basic)), invalidField, found(7, fallback, "Hello")},
        {feed(notice(basic) + notice(basic)), conflicting, conflicting},
        {feed(notice("<UUID> 42 \n</UUID><message>\n  <b>x</b> \n</message>"
                     "<title attr='1'>T</title>")),
         found(42, "T", "x"), invalidField},
        {feed(notice("<UUID>9223372036854775807</UUID><message>&lt;b&gt;x&lt;/b&gt;</message>")),
         found(9223372036854775807, "From Halvex", "<b>x</b>"),
         found(9223372036854775807, fallback, "<b>x</b>")},
        {feed(notice("<UUID>1</UUID><message><![CDATA[<p>x</p>]]></message><title> </title>")),
         found(1, "From Halvex", "<p>x</p>"), found(1, fallback, "<p>x</p>")},
        {feed(notice("<message>Hello</message>")), invalidField, invalidField},
        {feed(notice(basic + "<UUID>8</UUID>")), invalidField, invalidField},
        {feed(notice(basic + "<title>a</title><title>b</title>")), invalidField, invalidField},
        {feed(notice(basic + "<url><a/></url>")), invalidField, invalidField},
        {feed(notice("<UUID>7</UUID><message> \n\t </message>")), empty, empty},
        {feed(notice("<UUID>7</UUID>")), invalidField, invalidField},
        {feed(notice("<uuid>7</uuid><message>x</message>")), invalidField, invalidField},
        {feed(notice("<UUID>  </UUID><message>x</message>")), invalidIdentifier, invalidIdentifier},
        {feed(notice("<UUID>+1</UUID><message>x</message>")), invalidIdentifier, invalidIdentifier},
        {feed(notice("<UUID>-1</UUID><message>x</message>")), invalidIdentifier, invalidIdentifier},
        {feed(notice("<UUID>0</UUID><message>x</message>")), invalidIdentifier, invalidIdentifier},
        {feed(notice("<UUID>4a2</UUID><message>x</message>")), invalidIdentifier,
         invalidIdentifier},
        {feed(notice("<UUID>\xEF\xBC\x94\xEF\xBC\x92</UUID><message>x</message>")),
         invalidIdentifier, invalidIdentifier},
        {feed(notice("<UUID>9223372036854775808</UUID><message>x</message>")), invalidIdentifier,
         invalidIdentifier},
        {"<!DOCTYPE a>" + feed(""), "The XML response is invalid.", "The XML response is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parsed(c.body, HalvexFeedPolicy::publicApp), c.publicApp);
        EXPECT_EQ(parsed(c.body, HalvexFeedPolicy::legacyDesktop), c.legacy);
    }
}

TEST(HalvexAnnouncementFeed, TitlesAndLinks) {
    const std::string longTitle(250, 't');
    struct Case {
        std::string fields;
        std::string title;
        std::optional<std::string> link;
    };
    const std::string message = "<message>&lt;a href=&quot;" + site +
                                "/a?x=1&amp;amp;y=2&quot;&gt;more&lt;/a&gt;</message>";
    const Case cases[] = {
        {"<title>&lt;b&gt;Big&lt;/b&gt;&lt;br&gt;news</title><message>x</message>", "Big news",
         std::nullopt},
        {"<title>" + longTitle + "</title><message>x</message>", std::string(200, 't'),
         std::nullopt},
        {"<title>T</title><url> " + site + "/news </url><message>x</message>", "T", site + "/news"},
        {"<title>T</title><url>http://www." + domain + "/</url>" + message, "T",
         site + "/a?x=1&y=2"},
        {"<title>T</title>" + message, "T", site + "/a?x=1&y=2"},
        {"<title>T</title><message>&lt;a href='https://elsewhere.example/'&gt; "
         "HREF = \"" +
             site + "/second\"</message>",
         "T", site + "/second"},
        {"<title>T</title><message>&lt;a href='http://" + domain + "/'&gt;</message>", "T",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const auto announcement = HalvexAnnouncementFeed::parse(
            feed(notice("<UUID>3</UUID>" + c.fields)), HalvexFeedPolicy::legacyDesktop);
        ASSERT_TRUE(announcement);
        EXPECT_EQ(announcement->title, c.title);
        EXPECT_EQ(announcement->link, c.link);
    }
}

TEST(HalvexAnnouncementContent, TrustedURLs) {
    std::string upper = "WWW." + domain;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string text;
        bool trusted;
    };
    const Case cases[] = {
        {site + "/news?a=1#top", true},
        {"https://" + domain + "/", true},
        {"HTTPS://" + upper + "/Path", true},
        {" \n" + site + "/ \t", true},
        {site + ":443/x", true},
        {"http://www." + domain + "/", false},
        {"https://user@www." + domain + "/", false},
        {"https://user:secret@www." + domain + "/", false},
        {site + ":8443/", false},
        {"https://news." + domain + "/", false},
        {"https://evil" + domain + "/", false},
        {"https://www." + domain + ".example/", false},
        {"https://elsewhere.example/", false},
        {"/relative", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto trusted = HalvexAnnouncementContent::trustedURL(c.text);
        EXPECT_EQ(trusted.has_value(), c.trusted);
        if (trusted) {
            EXPECT_EQ(*trusted, std::string(tervalane::unicode::trimmed(c.text)));
        }
    }
}
