/*
 * Pins down the text functions with small tables: UTF-8 decoding, canonical equivalence, folding,
 * grapheme boundaries, character categories, lower-casing and name order. The tests share nothing
 * but two constant spellings of the same word. Many inputs are written as escapes, because the
 * exact bytes decide the result and two spellings of é look alike on screen. Lower-casing exists
 * twice, once for Unicode text and once for ASCII letters alone, and each has its own test.
 */
#include "platform/AsciiCase.h"
#include "platform/CanonicalTextSet.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace tervalane {
namespace {

const std::string precomposed = "caf\xC3\xA9"; // café with U+00E9
// Six bytes against the five of the precomposed spelling, though both display the same.
const std::string decomposed = "cafe\xCC\x81"; // café with e and U+0301

TEST(Unicode, DecodesWellFormedUtf8Only) {
    struct Case {
        std::string_view bytes;
        bool valid;
        std::string_view replaced;
    };
    // The number of replacements follows how far a sequence was well formed. C0 can never start
    // one, so C0 AF gives two U+FFFD (EF BF BD each). A0 may not follow ED, so the surrogate gives
    // three. E2 82 is a correct beginning that merely stops, so it gives one.
    const Case cases[] = {
        {"abc", true, "abc"},
        {"\xC3\xA9", true, "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"\xE9", false, "\xEF\xBF\xBD"},                                 // lone Latin-1 byte
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"a\xE2\x82", false, "a\xEF\xBF\xBD"},                // truncated: one replacement
    };
    for (const Case& c : cases) {
        // The three functions must agree: text is valid exactly when strict decoding yields a
        // value, and valid text passes through replacement unchanged.
        EXPECT_EQ(unicode::isValidUtf8(c.bytes), c.valid) << c.replaced;
        EXPECT_EQ(unicode::decodeUtf8(c.bytes).has_value(), c.valid);
        EXPECT_EQ(unicode::decodeUtf8WithReplacement(c.bytes), c.replaced);
    }
    EXPECT_EQ(unicode::decodeUtf8("\xE2\x82\xAC"), std::u32string(U"\u20AC"));
    EXPECT_EQ(unicode::encodeUtf8(U"\u20AC\U0001F600"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Unicode, ComparesByCanonicalEquivalence) {
    EXPECT_EQ(unicode::nfc(decomposed), precomposed);
    EXPECT_TRUE(unicode::canonicallyEquivalent(precomposed, decomposed));
    // Equivalence covers spelling only; a missing accent makes a different text.
    EXPECT_FALSE(unicode::canonicallyEquivalent("cafe", precomposed));

    // Membership goes by equivalence: the set built from one spelling finds the other, and
    // inserting that one leaves the size at 1.
    CanonicalTextSet set{decomposed};
    EXPECT_TRUE(set.contains(precomposed));
    set.insert(precomposed);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_FALSE(set.contains("cafe"));
}

TEST(Unicode, SpellsEveryCanonicalEquivalent) {
    using Spellings = std::set<std::string>;
    // Collecting into a set leaves the order of the spellings untested, while a refusal stays
    // nullopt.
    const auto spellings = [](std::string_view text, std::size_t limit) {
        const auto found = unicode::canonicalSpellings(text, limit);
        return found ? std::optional<Spellings>(Spellings(found->begin(), found->end()))
                     : std::nullopt;
    };
    EXPECT_EQ(spellings("report.txt", 8), Spellings{"report.txt"});
    // U+0341, the acute tone mark, is canonically U+0301.
    EXPECT_EQ(spellings(decomposed, 8), (Spellings{precomposed, decomposed, "cafe\u0341"}));
    // e with dot below and circumflex: the marks in either order, each composed or not.
    EXPECT_EQ(spellings("\u1EC7", 8), (Spellings{"\u1EC7", "\u1EB9\u0302", "\u00EA\u0323",
                                                 "e\u0323\u0302", "e\u0302\u0323"}));
    // Five spellings do not fit a limit of 4, and the answer is nullopt, not a shortened list.
    EXPECT_EQ(spellings("\u1EC7", 4), std::nullopt);
    // Five stacked marks are refused even with a limit of 1000, so a caller must handle nullopt
    // however large its limit is.
    EXPECT_EQ(spellings("a\u0301\u0302\u0303\u0304\u0305", 1000), std::nullopt);
    EXPECT_EQ(spellings("caf\xC3", 8), std::nullopt);
}

TEST(Unicode, FoldsCaseDiacriticsAndWidthOnly) {
    // Accents go whether composed or combining, and width is folded, but ² and ① stay, so this
    // does less than full compatibility normalization. İ lower-cases to i plus U+0307, so marks
    // that appear through case folding must go too. An invalid byte becomes U+FFFD.
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"R\u00C9SUM\u00C9", "resume"},
        {"Re\u0301sume\u0301", "resume"},
        {"\uFF21\uFF42\uFF43", "abc"},        // full-width letters
        {"\uFF76", "\u30AB"},                 // half-width katakana
        {"\uFF76\uFF9E", "\u30AB"},           // with its half-width voiced mark
        {"\u0130stanbul", "istanbul"},        // folding that yields a combining mark
        {"x\u00B2 \u2460", "x\u00B2 \u2460"}, // other compatibility forms stay
        {"\xFF", "\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::foldedCaseDiacriticsWidth(c.text), c.folded) << c.text;
}

TEST(Unicode, FindsGraphemeClusterBoundaries) {
    using Offsets = std::vector<std::size_t>;
    // Boundaries are byte offsets that include both ends, so empty text still has the one offset
    // 0.
    EXPECT_EQ(unicode::graphemeBoundaries(""), Offsets{0});
    // c, a and f take one byte each; e and its two-byte mark form one cluster from 3 to 6, with no
    // boundary at 4.
    EXPECT_EQ(unicode::graphemeBoundaries(decomposed), (Offsets{0, 1, 2, 3, 6}));
    // A regional-indicator flag (8 bytes) and CR LF are one cluster each.
    EXPECT_EQ(unicode::graphemeBoundaries("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                                          "a\r\n"),
              (Offsets{0, 8, 9, 11}));
}

TEST(Unicode, KnowsControlAndFormatCategories) {
    // These are the edges of the two control ranges, 00 to 1F and 7F to 9F. Space and U+00A0,
    // tested next, lie just outside them.
    for (const char32_t c : {U'\0', U'\x1F', U'\x7F', U'\x80', U'\x9F'})
        EXPECT_TRUE(unicode::isControl(c)) << static_cast<unsigned>(c);
    EXPECT_FALSE(unicode::isControl(U' '));
    EXPECT_FALSE(unicode::isControl(U'\xA0'));
    EXPECT_TRUE(unicode::isFormat(U'\u200B'));
    EXPECT_TRUE(unicode::isFormat(U'\u202E'));
    EXPECT_FALSE(unicode::isFormat(U'a'));

    EXPECT_TRUE(unicode::isPrintableText("Grüße, 世界 \u00A0!"));
    EXPECT_TRUE(unicode::isPrintableText(""));
    // The rejected texts hold controls (C2 85 is U+0085), format characters, or bytes that are not
    // valid UTF-8.
    for (const std::string_view text :
         {"tab\there", "bell\x07", "\xC2\x85", "zero\u200Bwidth", "\u202Eright", "\xFF", "\xC3"})
        EXPECT_FALSE(unicode::isPrintableText(text)) << text;

    // The size counts bytes: ü and ß take two each, so five letters make 7. Empty text is refused
    // here although isPrintableText accepts it, and U+FEFF is refused although its text fits.
    EXPECT_TRUE(unicode::isSizedPrintableText("Grüße", 7));
    EXPECT_FALSE(unicode::isSizedPrintableText("Grüße", 6));
    EXPECT_FALSE(unicode::isSizedPrintableText("", 7));
    EXPECT_FALSE(unicode::isSizedPrintableText("\uFEFFname", 16));
}

// Sigma depends on its place: in ΣΑΣ the first becomes σ and the last ς. İ keeps its dot as a
// combining U+0307.
TEST(Unicode, LowerCasesEveryScriptAlikeInEveryLocale) {
    EXPECT_EQ(unicode::lowercased("Example.COM"), "example.com");
    // Not the Turkish rule, whatever the user's locale: I becomes i.
    EXPECT_EQ(unicode::lowercased("ÄÖÜ İSTANBUL ΣΑΣ"), "äöü i\u0307stanbul σας");
    EXPECT_EQ(unicode::lowercased("[FE80::1]"), "[fe80::1]");
}

TEST(AsciiCase, FoldsOnlyAsciiLettersAndKeepsOtherBytes) {
    EXPECT_EQ(ascii::lowercased("HTTPS://Example.COM:443"), "https://example.com:443");
    EXPECT_EQ(ascii::lowercased("3F2504E0-4F89-11D3"), "3f2504e0-4f89-11d3");
    // Bytes outside A to Z pass through untouched, even C0 and FF, which are never valid UTF-8.
    EXPECT_EQ(ascii::lowercased("ÄÖÜ İ \xC0\xFF"), "ÄÖÜ İ \xC0\xFF");
}

TEST(Unicode, OrdersNamesAsAFileManagerDoes) {
    std::vector<std::string> names = {"site 10", "Site 2", "site 1", "Zeta", "alpha", "Ähnlich"};
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return unicode::localizedStandardCompare(a, b) < 0;
    });
    // Digits compare as numbers, so 2 comes before 10. Case and accents do not outweigh letters:
    // Ähnlich precedes alpha because h comes before l.
    const std::vector<std::string> expected = {"Ähnlich", "alpha",   "site 1",
                                               "Site 2",  "site 10", "Zeta"};
    EXPECT_EQ(names, expected);
    // A result of 0 does not mean equal bytes: a difference in case alone is ignored, one in
    // accents is not.
    EXPECT_EQ(unicode::localizedStandardCompare("Backup", "backup"), 0);
    EXPECT_NE(unicode::localizedStandardCompare("resume", "résumé"), 0);
}

} // namespace
} // namespace tervalane
