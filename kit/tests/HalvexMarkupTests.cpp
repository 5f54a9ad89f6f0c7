/*
 * Compares the hand-written markup scanners with ICU's regular expressions, feeds them very large
 * unclosed input, and checks the titles made from announcement markup. The comparison joins random
 * tokens into short texts and expects both ways to give the same result for each. ICU thus defines
 * the correct answer, and a change to a scanner has to keep matching the two patterns given here.
 */
#include "kit/HalvexAnnouncementContent.h"
#include "kit/HalvexMarkup.h"
#include "kit/HalvexPublicFeeds.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <unicode/regex.h>
#include <unicode/unistr.h>

using namespace halvex;

namespace {

// What ICU's regular expression makes of the text, for comparison.
std::string icuReplaced(const char16_t* pattern, const std::string& text, const char16_t* with) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, where, status));
    // The matcher reads the text in place.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    // The last text is a replacement template in which "$" and a backslash have a meaning of their
    // own; the callers pass only an empty string or a space.
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(with), status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

// Fragments built from the tokens where the rules differ: openings with and
// without ">", closings of either name in any case, the folded forms ICU
// treats as "s" and "st", stray angle brackets.
std::string fragment(std::mt19937& random) {
    // The long s is kept in a literal of its own because a hex escape takes all hex digits that
    // follow, and the "c" of "cript" is one. Pieces such as "<st" and "yle>" can meet and form a
    // whole tag.
    static const std::string tokens[] = {"<script>",
                                         "<SCRIPT a=1>",
                                         "<scripts>",
                                         "<script",
                                         "</script>",
                                         "</Script>",
                                         "</script >",
                                         "<style>",
                                         "<StYlE\n>",
                                         "</style>",
                                         "</STYLE>",
                                         "<\xC5\xBF"
                                         "cript>",
                                         "</\xC5\xBF"
                                         "cript>",
                                         "<\xEF\xAC\x86yle>",
                                         "</\xEF\xAC\x85yle>",
                                         "<st",
                                         "yle>",
                                         "</",
                                         "<",
                                         ">",
                                         "x",
                                         "\n",
                                         "<p>",
                                         "</scr",
                                         "ipt>",
                                         "\xC3\xA9"};
    std::uniform_int_distribution<std::size_t> length(0, 12);
    // Both ends of the range are included, hence the minus one. A length of 0 is possible too and
    // tests the empty text.
    std::uniform_int_distribution<std::size_t> token(0, std::size(tokens) - 1);
    std::string out;
    for (std::size_t n = length(random); n > 0; --n)
        out += tokens[token(random)];
    return out;
}

} // namespace

TEST(HalvexMarkup, ScannersAgreeWithTheRegularExpressions) {
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(2112);
    for (int i = 0; i < 4000; ++i) {
        const std::string text = fragment(random);
        SCOPED_TRACE(text);
        // The closing name must equal the opening one and be followed directly by ">", so
        // "</script >" closes nothing. "<scripts>" does count as an opening, since the pattern
        // allows more letters after the name.
        ASSERT_EQ(markup::withoutScriptAndStyleBlocks(text),
                  icuReplaced(u"(?is)<(script|style)[^>]*>.*?</\\1>", text, u""));
        ASSERT_EQ(markup::replacingTags(text, " "), icuReplaced(u"<[^>]*>", text, u" "));
    }
}

TEST(HalvexMarkup, UnclosedOpeningsFinish) {
    // Four MiB hold 524288 copies of "<script>". Searching to the end again from each of them
    // would take time growing with the square of the size.
    const std::size_t size = 4 << 20;
    for (const std::string_view opening : {"<script>", "<script", "<style x>", "<"}) {
        SCOPED_TRACE(opening);
        std::string body;
        while (body.size() + opening.size() <= size)
            body += opening;
        const std::string withoutTags = markup::replacingTags(body, "");
        // With no closing tag there is no block to cut, so the body comes back unchanged and plain
        // text differs from it only by the removed tags.
        EXPECT_EQ(markup::withoutScriptAndStyleBlocks(body), body);
        EXPECT_EQ(HalvexPublicFeeds::plainText(body), withoutTags);
    }
}

TEST(HalvexAnnouncementContent, Titles) {
    std::string decomposed; // 250 user-perceived characters of three bytes each
    for (int i = 0; i < 250; ++i)
        decomposed += "e\xCC\x81";
    struct Case {
        std::string raw;
        std::string expected;
    };
    const std::string fallback(HalvexAnnouncementContent::fallbackTitle);
    // Tags turn into spaces before entities are decoded, so "&lt;b&gt;" ends up as a visible
    // "<b>". Decoding happens once: "&amp;amp;" gives "&amp;". Titles are cut at 200
    // user-perceived characters, which for the three-byte ones above means 600 bytes.
    const Case cases[] = {
        {"<b>Big</b>news", "Big news"},
        {"  Two\n\twords \xE3\x80\x80 here ", "Two words here"},
        {"one<br>two", "one two"},
        {"&lt;b&gt;shown&lt;/b&gt; <b>hidden tag</b>", "<b>shown</b> hidden tag"},
        {"Tom &amp;amp; Jerry &amp;lt;", "Tom &amp; Jerry &lt;"},
        {"a&nbsp;b &quot;c&quot; &#39;d&apos;", "a b \"c\" 'd'"},
        {"<script>alert(1)</script>", fallback},
        {"<b></b><i> </i>", fallback},
        {"", fallback},
        {decomposed, decomposed.substr(0, 600)},
        {std::string(250, 'x'), std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(HalvexAnnouncementContent::title(c.raw), c.expected);
    }
}
