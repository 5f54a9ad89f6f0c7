/*
 * Checks remote paths as lists of validated components: building them, resolving typed text
 * against them, encoding them for a URL and finding free names for copies. A component or path
 * that breaks the rules gives `unsafeName` at whichever of these steps meets it. Paths compare by
 * bytes, but copy names treat canonically equal spellings as the same name, so the two must not be
 * mixed up.
 */
#include "ErrorMatchers.h"
#include "transport/RemotePath.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;
using Components = std::vector<std::string>;
using testing::thrownCase;

TEST(RemotePath, ValidatesComponentsAtTheirBounds) {
    // Ordinary names may have 1024 bytes. The `[bytes:` form has a longer bound: 7 + 2049 + 1 =
    // 2057 bytes pass, and one more digit fails below. With a dot in front, 2048 digits reach the
    // same 2057.
    const std::string ok[] = {
        "a",
        "...",
        "a\\b",
        "c:d",
        "caf\xC3\xA9",
        std::string(1024, 'a'),
        "[bytes:" + std::string(2049, 'E') + "]",
        ".[bytes:" + std::string(2048, 'E') + "]",
    };
    for (const std::string& component : ok)
        EXPECT_NO_THROW(RemotePath::validate(component)) << component.substr(0, 20);
    // The row with a zero byte gives its length, since the literal would otherwise end at that
    // byte and leave the valid name `a`.
    const std::string bad[] = {
        "",
        ".",
        "..",
        "a/b",
        "a\tb",
        std::string("a\0b", 3),
        "a\x7F",
        std::string(1025, 'a'),
        "[bytes:" + std::string(2050, 'E') + "]",
        "\xE9", // not UTF-8
    };
    for (const std::string& component : bad)
        EXPECT_EQ(thrownCase([&] { RemotePath::validate(component); }), Case::unsafeName)
            << component.substr(0, 20);

    // The limit of 256 components holds for `appending` as well as for the constructor.
    EXPECT_NO_THROW(RemotePath(Components(256, "a")));
    EXPECT_EQ(thrownCase([] { RemotePath(Components(257, "a")); }), Case::unsafeName);
    EXPECT_EQ(thrownCase([] { RemotePath(Components(256, "a")).appending("b"); }),
              Case::unsafeName);
}

TEST(RemotePath, ParsesAbsoluteText) {
    EXPECT_TRUE(RemotePath::absolute("/").isRoot());
    EXPECT_TRUE(RemotePath::absolute("///").isRoot());
    EXPECT_EQ(RemotePath::absolute("//a//b/").components(), (Components{"a", "b"}));
    // Absolute text may not hold `.` or `..`, unlike typed text, where `resolving` works them out.
    for (const std::string_view bad : {"", "a/b", "/a/./b", "/a/../b"})
        EXPECT_EQ(thrownCase([&] { RemotePath::absolute(bad); }), Case::unsafeName) << bad;
}

TEST(RemotePath, ResolvesTypedPaths) {
    const RemotePath ab = RemotePath::absolute("/a/b");
    // Relative text starts at `/a/b` and text with a leading slash starts at the root. Two steps
    // up land exactly on the root; a third is an error and does not stop there.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"../x", "/a/x"}, {"/x/./y", "/x/y"}, {"c//d/", "/a/b/c/d"}, {".", "/a/b"}, {"../..", "/"},
    };
    for (const auto& [typed, resolved] : rows)
        EXPECT_EQ(ab.resolving(typed).display(), resolved) << typed;
    std::string longest; // 8192 bytes of harmless "./" parts
    // These are 4096 parts, far beyond 256 components, but the dots vanish and so do not count.
    // The slash put in front below makes 8193 bytes, which is too long.
    while (longest.size() < 8192)
        longest += "./";
    EXPECT_EQ(ab.resolving(longest), ab);
    for (const std::string& bad :
         {std::string(), std::string("../../.."), std::string("x\ty"), "/" + longest})
        EXPECT_EQ(thrownCase([&] { ab.resolving(bad); }), Case::unsafeName) << bad.size();
    EXPECT_EQ(thrownCase([] { RemotePath::absolute("/a").resolving("../.."); }), Case::unsafeName);

    const RemotePath full(Components(256, "a"));
    // The component limit applies to the result: one step up leaves 255, and `b` makes 256 again.
    // Without that step it would be 257.
    EXPECT_EQ(full.resolving("../b").components().back(), "b");
    EXPECT_EQ(thrownCase([&] { full.resolving("b"); }), Case::unsafeName);
}

TEST(RemotePath, DisplaysEncodesAndComparesBytes) {
    EXPECT_EQ(RemotePath::root().display(), "/");
    // The encoded form has no leading slash, so the root becomes empty text.
    EXPECT_EQ(RemotePath::root().encoded(FTPFilenameEncoding::utf8), "");
    EXPECT_TRUE(RemotePath::root().parent().isRoot());
    const RemotePath path({"my docs", "caf\xC3\xA9", "[bytes:E9]"});
    EXPECT_EQ(path.display(), "/my docs/caf\xC3\xA9/[bytes:E9]");
    // A `[bytes:E9]` component is sent as the byte it names, not as the text in brackets. The
    // accented letter depends on the encoding: C3 A9 in UTF-8, E9 in Latin-1.
    EXPECT_EQ(path.encoded(FTPFilenameEncoding::utf8), "my%20docs/caf%C3%A9/%E9");
    EXPECT_EQ(path.parent().encoded(FTPFilenameEncoding::latin1), "my%20docs/caf%E9");
    EXPECT_EQ(path.parent().display(), "/my docs/caf\xC3\xA9");
    // The euro sign has no Latin-1 byte, and it is refused, not replaced by another character.
    EXPECT_EQ(thrownCase([] { RemotePath({"\xE2\x82\xAC"}).encoded(FTPFilenameEncoding::latin1); }),
              Case::filenameEncoding);

    const RemotePath precomposed({"\xC3\xA9"});
    const RemotePath decomposed({"e\xCC\x81"});
    EXPECT_NE(precomposed, decomposed);
    // Five paths go in and `ab` is there twice, so four remain. `a/b` must stay apart from `ab`,
    // which means component boundaries matter, not just the joined letters.
    const std::unordered_set<RemotePath> set{precomposed, decomposed, RemotePath({"ab"}),
                                             RemotePath({"a", "b"}), RemotePath({"ab"})};
    EXPECT_EQ(set.size(), 4u);
}

TEST(RemotePath, FindsCopyNames) {
    struct Row {
        std::string name;
        CanonicalTextSet occupied;
        std::string copy;
    };
    // The number starts at 2 and goes before the last extension; a dot at the very start or end
    // begins none. A name may have 255 bytes, so 255 letters are cut to 251 to fit the four bytes
    // of ` (2)`. In the last row the taken name spells its accent with a combining mark, yet it
    // still blocks number 2.
    const Row rows[] = {
        {"report.pdf", {"report (2).pdf"}, "report (3).pdf"},
        {"archive.tar.gz", {}, "archive.tar (2).gz"},
        {"name", {}, "name (2)"},
        {".profile", {}, ".profile (2)"},
        {"notes.", {}, "notes. (2)"},
        {std::string(255, 'a'), {}, std::string(251, 'a') + " (2)"},
        {"caf\xC3\xA9.txt", {"cafe\xCC\x81 (2).txt"}, "caf\xC3\xA9 (3).txt"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RemotePath::availableCopyName(row.name, row.occupied), row.copy) << row.name;

    // Whole characters go: a base of 100 three-byte characters keeps 83 of them.
    std::string base;
    // The base has 300 bytes and 251 are free beside the suffix. That is 83 whole characters of
    // three bytes, 249 in total, with two bytes left unused.
    for (int i = 0; i < 100; ++i)
        base += "\xE2\x82\xAC";
    EXPECT_EQ(RemotePath::availableCopyName(base, {}), base.substr(0, 249) + " (2)");

    EXPECT_EQ(thrownCase([] { RemotePath::availableCopyName("a/b", {}); }), Case::unsafeName);
    // The dot and 251 letters form an extension of 252 bytes; with the suffix that is 256, which
    // leaves no room for any base.
    EXPECT_EQ(thrownCase([] { RemotePath::availableCopyName("a." + std::string(251, 'x'), {}); }),
              Case::unsafeName);
    CanonicalTextSet taken;
    // Numbers 2 to 10001 are 10,000 tries. The search then gives up with an error and does not go
    // on without end.
    for (int n = 2; n <= 10001; ++n)
        taken.insert("name (" + std::to_string(n) + ")");
    EXPECT_EQ(thrownCase([&] { RemotePath::availableCopyName("name", taken); }),
              Case::destinationExists);
}

} // namespace
} // namespace tervalane
