/*
 * Checks how a RemoteEntry is identified, compared, turned into a path and stored as JSON. Its id
 * is the Base64 form of the name bytes as the server sent them, or of the name itself when no raw
 * bytes are kept. Equality looks at that id and a few key facts, while `hasSamePresentation` also
 * notices the displayed name and the remaining fields. The JSON form must carry all of these
 * fields, or a stored entry would come back different.
 */
#include "transport/FTPFilenameEncoding.h"
#include "transport/RemoteEntry.h"
#include "transport/tests/ErrorMatchers.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Setting `wireName` makes the id follow the raw bytes and not the decoded text. The other facts
// are fixed, so two entries made from the same bytes differ just in how the name is shown.
RemoteEntry fromRawName(const Bytes& raw, FTPFilenameEncoding encoding) {
    RemoteEntry entry(encoding.display(raw), EntryKind::file, 4, "20240101000000", "u1");
    entry.wireName = raw;
    return entry;
}

TEST(RemoteEntry, IdentityIsTheRawNameBytes) {
    const RemoteEntry latin = fromRawName({0xE9}, FTPFilenameEncoding::latin1);
    const RemoteEntry utf8 = fromRawName({0xE9}, FTPFilenameEncoding::utf8);
    // The single byte E9 is 6Q== in Base64. The UTF-8 form of the displayed character would have
    // two bytes and another id.
    EXPECT_EQ(latin.id(), "6Q==");
    EXPECT_EQ(utf8.name(), "[bytes:E9]");
    // The two are equal although one shows an accented letter and the other `[bytes:E9]`. That
    // difference counts for presentation alone.
    EXPECT_EQ(latin, utf8);
    EXPECT_FALSE(latin.hasSamePresentation(utf8));

    EXPECT_EQ(RemoteEntry("a.txt", EntryKind::file).id(), "YS50eHQ=");
}

TEST(RemoteEntry, EqualityComparesKeyFactsAndPresentationTheRest) {
    // Each comparison below changes one fact of this entry. A missing size or unique value differs
    // from a present one; absence does not match everything.
    const RemoteEntry base("a", EntryKind::file, 10, "20240101000000", "u1");
    EXPECT_NE(base, RemoteEntry("b", EntryKind::file, 10, "20240101000000", "u1"));
    EXPECT_NE(base, RemoteEntry("a", EntryKind::directory, 10, "20240101000000", "u1"));
    EXPECT_NE(base, RemoteEntry("a", EntryKind::file, {}, "20240101000000", "u1"));
    EXPECT_NE(base, RemoteEntry("a", EntryKind::file, 10, "20240101000001", "u1"));
    EXPECT_NE(base, RemoteEntry("a", EntryKind::file, 10, "20240101000000"));

    // The change is made to a copy, so `base` stays the same for each variant.
    const auto changed = [&](auto change) {
        RemoteEntry other = base;
        change(other);
        return other;
    };
    // Each variant sets one field that `base` leaves unset. `namesOnly = false` is among them
    // because false and unset are different states.
    const RemoteEntry variants[] = {
        changed([](RemoteEntry& e) { e.mode = 0755; }),
        changed([](RemoteEntry& e) { e.listingOwner = "ann"; }),
        changed([](RemoteEntry& e) { e.listingGroup = "staff"; }),
        changed([](RemoteEntry& e) { e.namesOnly = false; }),
        changed([](RemoteEntry& e) { e.legacyModifiedDate = Date::fromUnixSeconds(0); }),
        changed([](RemoteEntry& e) { e.legacyModifiedHasTime = true; }),
        changed([](RemoteEntry& e) { e.uncertainName = true; }),
    };
    for (const RemoteEntry& other : variants) {
        EXPECT_EQ(base, other);
        EXPECT_FALSE(base.hasSamePresentation(other));
    }
    // An untouched copy must match; without this check, a comparison that returned false for
    // everything would pass the loop above.
    EXPECT_TRUE(base.hasSamePresentation(changed([](RemoteEntry&) {})));
}

TEST(RemoteEntry, AnUncertainNameCannotBeActedOn) {
    const RemotePath folder = RemotePath::absolute("/srv");
    RemoteEntry link("a -> b", EntryKind::symbolicLink);
    // An arrow in the name is no obstacle in itself. The same entry is refused below once the flag
    // is set.
    EXPECT_EQ(link.pathIn(folder), RemotePath::absolute("/srv/a -> b"));
    link.uncertainName = true;
    EXPECT_EQ(testing::thrownCase([&] { link.pathIn(folder); }), TervalaneError::Case::unsafeName);
}

TEST(RemoteEntry, EncodesPresentFieldsInFieldOrder) {
    RemoteEntry full("caf\xC3\xA9", EntryKind::symbolicLink, 1, "20240101000000.5", "x");
    full.wireName = Bytes{0x63, 0x61, 0x66, 0xE9};
    full.mode = 0755;
    full.listingOwner = "ann";
    full.listingGroup = "staff";
    full.namesOnly = false;
    // A quarter second is exact in binary, so the number survives being written as decimal text.
    // The JSON holds this same count, measured from the reference date and not from 1970.
    full.legacyModifiedDate = Date::fromSecondsSinceReferenceDate(725846400.25);
    full.legacyModifiedHasTime = true;
    full.uncertainName = true;
    const std::string encoded = OrderedJson(full).dump();
    // Comparing the text pins the field order as well as the values, since `ordered_json` keeps
    // the order of insertion. The mode is written in decimal: octal 755 is 7 * 64 + 5 * 8 + 5 =
    // 493.
    EXPECT_EQ(encoded, R"({"name":"café","kind":"symbolicLink","size":1,)"
                       R"("modified":"20240101000000.5","unique":"x","wireName":"Y2Fm6Q==",)"
                       R"("mode":493,"listingOwner":"ann","listingGroup":"staff",)"
                       R"("namesOnly":false,"legacyModifiedDate":725846400.25,)"
                       R"("legacyModifiedHasTime":true,"uncertainName":true})");

    const auto decoded = OrderedJson::parse(encoded).get<RemoteEntry>();
    EXPECT_TRUE(decoded.hasSamePresentation(full));
    EXPECT_EQ(decoded.wireName, full.wireName);
}

TEST(RemoteEntry, DecodesLenientlyAboutAbsenceAndStrictlyAboutTypes) {
    // An unknown key is skipped, null counts as absent, and the keys may come in another order
    // than the one written.
    const auto minimal =
        OrderedJson::parse(R"({"unknown":[1],"kind":"directory","size":null,"name":"docs"})")
            .get<RemoteEntry>();
    EXPECT_EQ(minimal.name(), "docs");
    EXPECT_EQ(minimal.kind(), EntryKind::directory);
    // Each optional is tested for holding a value, so a flag decoded as false where nothing was
    // sent would fail here too.
    EXPECT_FALSE(minimal.size() || minimal.modified() || minimal.unique() || minimal.wireName ||
                 minimal.mode || minimal.listingOwner || minimal.listingGroup ||
                 minimal.namesOnly || minimal.legacyModifiedDate || minimal.legacyModifiedHasTime ||
                 minimal.uncertainName);
    // Absent fields are left out when writing, not written as null.
    EXPECT_EQ(OrderedJson(minimal).dump(), R"({"name":"docs","kind":"directory"})");

    // `name` and `kind` are required. The other rows show that a present field of the wrong type
    // is an error and is not converted: `"4"` and 4.5 are no sizes, and 1 is no boolean.
    for (const std::string_view bad : {
             R"({"name":"a","kind":"folder"})",
             R"({"name":"a"})",
             R"({"kind":"file"})",
             R"({"name":"a","kind":"file","size":"4"})",
             R"({"name":"a","kind":"file","size":4.5})",
             R"({"name":"a","kind":"file","mode":true})",
             R"({"name":"a","kind":"file","namesOnly":"yes"})",
             R"({"name":"a","kind":"file","uncertainName":1})",
             R"({"name":"a","kind":"file","wireName":"not base64"})",
             R"({"name":"a","kind":"file","legacyModifiedDate":"2024"})",
             R"({"name":1,"kind":"file"})",
             R"(["a","file"])",
         }) {
        // Each text is well-formed JSON, so the exception comes from reading the entry and not
        // from `parse`.
        EXPECT_THROW(OrderedJson::parse(bad).get<RemoteEntry>(), json::DecodingError) << bad;
    }
}

} // namespace
} // namespace tervalane
