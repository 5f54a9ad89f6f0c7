/*
 * Checks how versions are read and compared under two feed policies, how request URLs are built,
 * and how HTML becomes plain text. The version tests go from the parts read out of one text to the
 * order of two texts, where an unreadable text gives no order at all. The tests are tables of
 * inputs and exact results and keep no state between them.
 */
#include "kit/HalvexFeedPolicy.h"
#include "kit/HalvexHTTPClient.h"
#include "kit/HalvexPublicFeeds.h"
#include "kit/HalvexVersion.h"
#include "platform/SystemVersion.h"

#include <gtest/gtest.h>

using namespace halvex;

namespace {

using Components = std::vector<std::int64_t>;

} // namespace

TEST(HalvexFeedPolicy, PublicVersionSyntax) {
    struct Case {
        std::string text;
        std::optional<Components> expected;
    };
    // One to four numeric parts are accepted, each within a signed 64-bit integer, and missing
    // parts are not filled in. The whole text may have 40 bytes: 18 + 1 + 18 + 1 + 2 passes, while
    // a third digit at the end makes 41 and is refused.
    const Case cases[] = {
        {"2", Components{2}},
        {"2.1", Components{2, 1}},
        {"2.1.3", Components{2, 1, 3}},
        {"2.1.3.4", Components{2, 1, 3, 4}},
        {"007.9223372036854775807", Components{7, 9223372036854775807}},
        {"1.9223372036854775808", std::nullopt},
        {"2.1.3.4.5", std::nullopt},
        {"", std::nullopt},
        {".2", std::nullopt},
        {"2.", std::nullopt},
        {"2..1", std::nullopt},
        {"2.1b", std::nullopt},
        {"v2.1", std::nullopt},
        {" 2.1", std::nullopt},
        {"+2", std::nullopt},
        {"\xEF\xBC\x92", std::nullopt}, // a full-width 2
        {std::string(41, '1'), std::nullopt},
        {std::string(18, '1') + "." + std::string(18, '2') + ".333", std::nullopt},
        {std::string(18, '1') + "." + std::string(18, '2') + ".33",
         Components{111111111111111111, 222222222222222222, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HalvexFeedPolicy::publicApp.versionComponents(c.text), c.expected);
    }
}

TEST(HalvexFeedPolicy, LenientVersionSyntax) {
    struct Case {
        std::string text;
        std::optional<Components> expected;
    };
    // The result has three parts, filled up with zeros. A part counts by its leading digits, so
    // "3b4" gives 3, but "x" has none and is refused. Parts after the third are dropped, though a
    // ninth part refuses the text. 1,000,000 is accepted as a part and 1,000,001 is not.
    const Case cases[] = {
        {"2", Components{2, 0, 0}},
        {"1.2.3b4", Components{1, 2, 3}},
        {"10.5rc1", Components{10, 5, 0}},
        {"1.2.3.anything", Components{1, 2, 3}},
        {"1.2.3.4.5.6.7.8", Components{1, 2, 3}},
        {"1000000.1", Components{1000000, 1, 0}},
        {"1000001.1", std::nullopt},
        {"1.2.3.4.5.6.7.8.9", std::nullopt},
        {"1.x", std::nullopt},
        {"1..2", std::nullopt},
        {"v1.2", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HalvexFeedPolicy::legacyDesktop.versionComponents(c.text), c.expected);
        // HalvexVersion::components has to accept and refuse the same texts; its values are not
        // compared here.
        const auto lenient = HalvexVersion::components(c.text);
        EXPECT_EQ(lenient.has_value(), c.expected.has_value());
    }
}

TEST(HalvexFeedPolicy, ComparesUnderBothPolicies) {
    struct Case {
        std::string a, b;
        std::optional<std::strong_ordering> expected;
    };
    // Parts compare as numbers, so 10 is above 9. A missing part counts as zero: the public policy
    // reads "1.2" as two parts and "1.2.0" as three, and a plain vector comparison would call the
    // first one less.
    const Case cases[] = {
        {"1.10", "1.9", std::strong_ordering::greater},
        {"1.9", "1.10", std::strong_ordering::less},
        {"1.2", "1.2.0", std::strong_ordering::equal},
        {"1.2.0", "1.2", std::strong_ordering::equal},
        {"2", "1.99.99", std::strong_ordering::greater},
        {"1.2", "1.x", std::nullopt},
        {"", "1", std::nullopt},
    };
    for (const HalvexFeedPolicy policy :
         {HalvexFeedPolicy::legacyDesktop, HalvexFeedPolicy::publicApp})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.a + " " + c.b);
            EXPECT_EQ(policy.compare(c.a, c.b), c.expected);
        }
    // Where the syntaxes differ: a suffix counts only under the older one.
    EXPECT_EQ(HalvexFeedPolicy::legacyDesktop.compare("1.2b", "1.2"), std::strong_ordering::equal);
    EXPECT_EQ(HalvexFeedPolicy::publicApp.compare("1.2b", "1.2"), std::nullopt);
    // The public policy keeps the fourth part, so 4 is below 5; the older one stops at 1.2.3 and
    // sees no difference.
    EXPECT_EQ(HalvexFeedPolicy::publicApp.compare("1.2.3.4", "1.2.3.5"),
              std::strong_ordering::less);
    EXPECT_EQ(HalvexFeedPolicy::legacyDesktop.compare("1.2.3.4", "1.2.3.5"),
              std::strong_ordering::equal);
}

TEST(HalvexPublicFeeds, RequestURLsNameLinuxAndTheKernelTriple) {
    const std::string base = "https://" + HalvexHTTPClient::serviceHost();
    const std::string triple = tervalane::platform::versionTriple("6.1.0-18-amd64");
    // The blank, "&" and "=" in the version are percent-encoded, so "&x=1" stays part of the value
    // and does not become another parameter. The kernel's "-18-amd64" suffix is gone from
    // sysversion.
    EXPECT_EQ(HalvexPublicFeeds::updateURL("tervalane", "1.2 beta&x=1", triple),
              base + "/postback/versioncheck.php?activity=0&appversion=1.2%20beta%26x%3D1"
                     "&fullappname=tervalane&sysplatform=Linux&sysversion=6.1.0&type=normal");
    // The leading blank of the version is sent as %20, not trimmed.
    EXPECT_EQ(HalvexPublicFeeds::noticeURL("TVL-1", " 1.2", triple, false),
              base + "/postback/checkannouncements.php?activity=0&appstore=False"
                     "&osname=Linux&osversion=6.1.0&productsku=TVL-1&setapp=False"
                     "&shortversion=%201.2");
    EXPECT_EQ(HalvexPublicFeeds::noticeURL("TVL-1", "1.2", triple, true),
              base + "/postback/checkannouncements.php?activity=0&appstore=True"
                     "&osname=Linux&osversion=6.1.0&productsku=TVL-1&setapp=False"
                     "&shortversion=1.2");
}

TEST(HalvexPublicFeeds, PlainText) {
    struct Case {
        std::string html;
        std::string expected;
    };
    // Entities are decoded once and after the tags are removed: "&amp;amp;" gives "&amp;", and
    // "&lt;b&gt;" survives as "<b>". A script goes with its content up to its own end tag, but an
    // unclosed one loses just the tag. Text from "<" to the next ">" counts as a tag, so "1 < 2
    // and 3 > 2" keeps "1", two blanks and "2". Table cells do not break the line.
    const Case cases[] = {
        {"<p>First</p>\n   <p>Second<br>line</p><script type=\"x\">alert(1)</script>\n"
         "\t Tom &amp;amp; Jerry  \n\n",
         "First\nSecond\nline\nTom &amp; Jerry"},
        {"<STYLE>p { }</STYLE><ul><li>one</LI><li>two</li></ul><h2>Head</h2>tail",
         "one\ntwo\nHead\ntail"},
        {"a<br/>b<BR />c<br\n>d", "a\nb\nc\nd"},
        {"<div>x</div><table><tr><td>1</td><td>2</td></tr></table>", "x\n12"},
        {"&lt;b&gt; &quot;q&quot; &#39;s&apos; a&nbsp;b &copy;", "<b> \"q\" 's' a b &copy;"},
        {"<script>never closed", "never closed"},
        {"<script>a</style>b</script>c", "c"},
        {"1 < 2 and 3 > 2", "1  2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(HalvexPublicFeeds::plainText(c.html), c.expected);
    }
}
