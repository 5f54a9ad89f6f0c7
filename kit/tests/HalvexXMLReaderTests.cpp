/*
 * Feeds byte strings to HalvexXMLReader::parse and checks either the node tree it returns or the
 * error it throws. Refusals go through refusal(), which turns a HalvexError into its text, so a
 * test can tell input turned down for its size, bytes or markers from input that failed in
 * parsing. Accepted documents are mostly compared whole with trees built by hand, often from
 * leaf(). repeated() and nested() build inputs that sit on or just past the width and depth
 * limits.
 */
#include "kit/HalvexError.h"
#include "kit/HalvexXMLReader.h"
#include "testing/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ostream>

using namespace halvex;

namespace halvex {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the node's own
// namespace. A node's text is printed before its children, wherever it stood between them, and
// nothing is escaped.
void PrintTo(const HalvexXMLNode& node, std::ostream* out) {
    *out << "<" << node.name;
    for (const auto& [name, value] : node.attributes)
        *out << " " << name << "='" << value << "'";
    *out << ">" << node.text;
    for (const HalvexXMLNode& child : node.children)
        PrintTo(child, out);
    *out << "</" << node.name << ">";
}

} // namespace halvex

namespace {

const std::string invalid = "The XML response is invalid.";
const std::string unverified = "The XML response could not be verified.";

// 1,048,576 bytes, far above the largest document here (about 16 KB), so only a test that passes
// its own max meets the size limit.
constexpr std::size_t limit = 1 << 20;

// The error text of a refused document, empty when it was read.
std::string refusal(std::string_view bytes, bool strict = false, std::size_t max = limit) {
    try {
        HalvexXMLReader::parse(bytes, max, strict, {});
        return {};
    } catch (const HalvexError& error) {
        // EXPECT, because ASSERT cannot be used in a function that returns a value. An exception
        // of another type is not caught and fails the test.
        EXPECT_EQ(error.kind(), HalvexError::Case::invalid);
        return error.description();
    }
}

HalvexXMLNode leaf(std::string name, std::string text) {
    return {std::move(name), {}, std::move(text), {}};
}

std::string repeated(std::string_view part, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += part;
    return out;
}

std::string nested(std::size_t levels) {
    return repeated("<e>", levels) + repeated("</e>", levels);
}

} // namespace

TEST(HalvexXMLReader, SizeAndMarkersAreRefusedBeforeParsing) {
    const std::string document = "<a>x</a>";
    // The document is 8 bytes long: a max of 8 accepts it, and one more space, harmless in itself,
    // is refused.
    EXPECT_EQ(refusal(document, false, document.size()), "");
    EXPECT_EQ(refusal(document + " ", false, document.size()), invalid);

    for (const std::string_view bytes : {
             // 0xFF never occurs in UTF-8, and C0 AF is an overlong form of "/". The DOCTYPE and
             // ENTITY markers count in any letter case, even inside a comment or CDATA section,
             // where XML sees plain characters.
             std::string_view(""),
             std::string_view("<a>\xFF</a>"),
             std::string_view("<a>\xC0\xAF</a>"),
             std::string_view("<!DOCTYPE a><a/>"),
             std::string_view("<!DocType a><a/>"),
             std::string_view("<a><!-- <!doctype a> --></a>"),
             std::string_view("<a><![CDATA[<!ENTITY x \"y\">]]></a>"),
             std::string_view("<a>text <!EnTiTy</a>"),
         }) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(refusal(bytes), invalid);
        // Strict mode refuses comments and CDATA inside the root with the other message, so
        // getting this one shows that the markers are looked for first.
        EXPECT_EQ(refusal(bytes, true), invalid);
    }
}

TEST(HalvexXMLReader, EntitiesAreNeverLoaded) {
    tervalane::testing::TemporaryFolder folder;
    const std::string secret = folder.file("secret");
    // The file is really written, and the temporary stream closes it at the end of the statement,
    // so a refusal cannot come from a missing file.
    std::ofstream(secret) << "secret";
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" +
                                 secret + "\">]><a>&e;</a>";
    // Expanded, z would be 3 × 3 × 8 = 72 characters.
    const std::string expansion = "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;\">"
                                  "<!ENTITY z \"&y;&y;&y;\">]><a>&z;</a>";
    EXPECT_EQ(refusal(external), invalid);
    EXPECT_EQ(refusal(expansion), invalid);

    // UTF-16 without a byte order mark is also valid UTF-8 (ASCII and NULs)
    // that hides the markers; read as UTF-8 it is no XML at all.
    std::string utf16;
    // The loop also visits the literal's closing NUL, which the test on c skips. Each other
    // character gets a NUL after it, which is its little-endian UTF-16 form.
    for (const char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE a [<!ENTITY e "
                        "SYSTEM \"file:///etc/passwd\">]><a>&e;</a>")
        if (c)
            utf16 += std::string{c, '\0'};
    EXPECT_EQ(refusal(utf16), unverified);
    // An entity that nothing declares.
    EXPECT_EQ(refusal("<a>&undeclared;</a>"), unverified);
}

TEST(HalvexXMLReader, DeclaredEncodingsDoNotChangeHowBytesAreRead) {
    // C3 A9 is one character in UTF-8. Read as the declared ISO-8859-1 it would be two, and come
    // back as the four bytes C3 83 C2 A9.
    const HalvexXMLNode node = HalvexXMLReader::parse(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>", limit, true, {});
    EXPECT_EQ(node, leaf("a", "\xC3\xA9"));
}

TEST(HalvexXMLReader, ReadsPlainDocuments) {
    struct Case {
        std::string bytes;
        bool strict;
        HalvexXMLNode expected;
    };
    // The feed's text joins only its own pieces, "\n  " before the first child and "\n" between
    // the two. Names keep their case, so item and Item stay distinct.
    const HalvexXMLNode withChildren{
        "feed", {{"id", "7"}, {"kind", "x"}}, "\n  \n", {leaf("item", "one"), leaf("Item", "")}};
    // Strict mode still takes comments outside the root. Without it, text around a comment is
    // joined and CDATA is added undecoded: "x", "y" and "<b>&amp;" become one string.
    const Case cases[] = {
        {"<feed id=\"7\" kind='x'>\n  <item>one</item>\n<Item/></feed>", true, withChildren},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- before -->\n<a>x</a>\n<!-- after -->\n",
         true, leaf("a", "x")},
        {"<?xml version=\"1.0\"?><!-- before --><a>x</a><!-- after -->", false, leaf("a", "x")},
        {"  \n<a>x</a>\n\t ", false, leaf("a", "x")},
        {"<a>x<!-- inside -->y<![CDATA[<b>&amp;]]></a>", false, leaf("a", "xy<b>&amp;")},
        {"<a>&lt;&amp;&#x263A;</a>", true, leaf("a", "<&\xE2\x98\xBA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(HalvexXMLReader::parse(c.bytes, limit, c.strict, {}), c.expected);
    }
}

TEST(HalvexXMLReader, RefusesWhatParsingFinds) {
    struct Case {
        std::string bytes;
        bool strict;
    };
    // The strict cases show that a comment is refused at a deeper level too. The last two cases go
    // one past a limit: 4096 children where 4095 pass, and 17 levels where 16 pass.
    const Case cases[] = {
        {"<a/><b/>", false},
        {"<a/><a/>", false},
        {"text<a/>", false},
        {"<a/>text", false},
        {"<a>", false},
        {"<a></b>", false},
        {"</a>", false},
        {"<!-- only a comment -->", false},
        {"<a x='1' x='2'/>", false},
        {"<a><![CDATA[x]]></a>", true},
        {"<a><!-- inside --></a>", true},
        {"<a><b><!-- deeper --></b></a>", true},
        {"<a>" + repeated("<b/>", 4096) + "</a>", false},
        {nested(17), false},
    };
    for (const Case& c : cases) {
        // Cut short because the widest document runs to 16,391 bytes.
        SCOPED_TRACE(c.bytes.substr(0, 60));
        EXPECT_EQ(refusal(c.bytes, c.strict), unverified);
    }
}

TEST(HalvexXMLReader, AcceptsTheLimitsExactly) {
    const HalvexXMLNode wide =
        HalvexXMLReader::parse("<a>" + repeated("<b/>", 4095) + "</a>", limit, true, {});
    EXPECT_EQ(wide.children.size(), 4095u);

    HalvexXMLNode deep = HalvexXMLReader::parse(nested(16), limit, true, {});
    // Starts at 1 for the root and adds one for each step to a first child, ending at the element
    // that has none.
    int levels = 1;
    for (const HalvexXMLNode* node = &deep; !node->children.empty(); node = &node->children[0])
        ++levels;
    EXPECT_EQ(levels, 16);
}

TEST(HalvexXMLReader, PlainContentFieldsCollapseIntoText) {
    struct Case {
        std::string bytes;
        HalvexXMLNode expected;
    };
    // Inside a listed field, matched in any letter case, each nested element adds its text and
    // then a newline when it ends: A, "B\n", "C\n" and the list's own "\n" give "AB\nC\n\n".
    // Script and style leave nothing there, not even a newline. Outside the field, p and script
    // stay ordinary children.
    const Case cases[] = {
        {"<update><releasenotes>A<ul><li>B</li><li>C</li></ul></releasenotes></update>",
         {"update", {}, "", {leaf("releasenotes", "AB\nC\n\n")}}},
        {"<update><ReleaseNotes>A<p>B</p>D</ReleaseNotes><p>E</p></update>",
         {"update", {}, "", {leaf("ReleaseNotes", "AB\nD"), leaf("p", "E")}}},
        {"<update><releasenotes>A<div><SCRIPT>x</SCRIPT><Style>y</Style>B</div></releasenotes>"
         "<script>kept</script></update>",
         {"update", {}, "", {leaf("releasenotes", "AB\n"), leaf("script", "kept")}}},
        {"<releasenotes>A<b>B</b></releasenotes>", leaf("releasenotes", "AB\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(HalvexXMLReader::parse(c.bytes, limit, false, {"releasenotes"}), c.expected);
    }
}
