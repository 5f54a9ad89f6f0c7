/*
 * Feeds MLSD reply text to `parseMLSD` and checks the entries or the error that come back. A line
 * is a run of facts, each closed by a semicolon, then one space, then the name up to the line end.
 * A listing is taken whole or not at all: one bad line throws and the good entries before it are
 * lost. Lines for the listed folder and its parent are dropped after a check of their grammar. The
 * error case tells malformed facts from unsafe names and from exceeded limits.
 */
#include "transport/DirectoryListing.h"
#include "transport/tests/ErrorMatchers.h"
#include "transport/tests/ListingFixtures.h"

#include <gtest/gtest.h>

namespace tervalane::DirectoryListing {
namespace {

using Case = TervalaneError::Case;
using testing::thrownCase;

std::vector<RemoteEntry> parse(std::string_view listing,
                               FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) {
    return parseMLSD(listing, encoding);
}

// A valid line of exactly that many bytes, padded in an ignored fact.
std::string lineOfLength(std::size_t length) {
    // The head takes 14 bytes and the tail 3, so a length of 8192 gives 8175 padding bytes. A
    // length under 17 would wrap the unsigned subtraction. The line end is not counted.
    const std::string head = "type=file;pad=", tail = "; a";
    return head + std::string(length - head.size() - tail.size(), 'p') + tail;
}

TEST(MLSDListing, ReadsEveryFact) {
    const auto entries =
        parse("type=cdir;perm=el; /home/user\r\n"
              "type=pdir; ..\r\n"
              "Type=file;Size=1234;Modify=20240229120000.5;Unique=801U1;"
              "UNIX.mode=0644;unix.owner=1000;unix.ownername=alice;"
              "unix.group=100;perm=adfrw;lang=en; notes.txt\r\n"
              "type=dir;modify=20240229120000;unix.mode=755;unix.group=100; Projects\r\n"
              "type=OS.unix=slink:/etc/target; link\r\n"
              "type=OS.unix=symlink;unique=; other\r\n"
              "type=file;size=0;;unix.mode=0999; trailing \r\n");
    // Seven lines give five entries, since the `cdir` and `pdir` lines are dropped. The rest keep
    // the order of the reply, which the indexes below rely on.
    ASSERT_EQ(entries.size(), 5u);

    const RemoteEntry& file = entries[0];
    EXPECT_EQ(file.name(), "notes.txt");
    EXPECT_EQ(file.kind(), EntryKind::file);
    EXPECT_EQ(file.size(), 1234);
    EXPECT_EQ(file.modified(), "20240229120000.5");
    EXPECT_EQ(file.unique(), "801U1");
    EXPECT_EQ(file.mode, 0644);
    // The line gives both `unix.owner=1000` and `unix.ownername=alice`, and the name wins. The
    // group has just a number, which is kept as text.
    EXPECT_EQ(file.listingOwner, "alice");
    EXPECT_EQ(file.listingGroup, "100");
    // An ASCII name stands for its own bytes, so no separate copy of them is kept.
    EXPECT_FALSE(file.wireName);
    EXPECT_FALSE(file.namesOnly);
    EXPECT_FALSE(file.legacyModifiedDate);
    EXPECT_EQ(file.modifiedDate(), Date::fromUnixSeconds(1709208000.5));
    // One digit after the point means tenths of a second; the folder below has no fraction and so
    // gets whole seconds.
    EXPECT_EQ(file.modifiedPrecision(), 0.1);

    const RemoteEntry& folder = entries[1];
    EXPECT_EQ(folder.kind(), EntryKind::directory);
    EXPECT_EQ(folder.size(), std::nullopt);
    EXPECT_EQ(folder.mode, 0755);
    EXPECT_EQ(folder.listingOwner, std::nullopt);
    EXPECT_EQ(folder.listingGroup, "100");
    EXPECT_EQ(folder.modifiedPrecision(), 1.0);

    // `OS.unix=slink:` with a target marks a link. The `symlink` spelling in the next line is not
    // recognized, which gives an unknown kind and not an error.
    EXPECT_EQ(entries[2].kind(), EntryKind::symbolicLink);
    EXPECT_EQ(entries[3].kind(), EntryKind::unknown);
    // The line says `unique=;`, so the fact is present but empty, unlike a fact that was never
    // sent.
    EXPECT_EQ(entries[3].unique(), "");
    // A mode that is not three or four octal digits is no mode, not an error.
    EXPECT_EQ(entries[4].name(), "trailing ");
    // Zero is a real size, not a missing one. The same line has an empty fact between two
    // semicolons, which is skipped, and its name keeps the space at the end because just one space
    // separates facts from name.
    EXPECT_EQ(entries[4].size(), 0);
    EXPECT_EQ(entries[4].mode, std::nullopt);
}

TEST(MLSDListing, RefusesWholeListing) {
    // Put in front of a bad line, this shows that an entry already read does not survive a later
    // error.
    const std::string valid = "type=file;size=1; a\r\n";
    // The second row repeats the name `a`, so it is the duplicate that is refused.
    // 9223372036854775808 is one more than a signed 64-bit integer holds, and 2023 had no 29
    // February. An empty name after the space is a matter of names, not of grammar, so it gives
    // `unsafeName`. The name `..` is refused under `type=dir` although a `pdir` line may carry it.
    const struct {
        std::string listing;
        Case error;
    } cases[] = {
        {valid + "\r\n", Case::malformedListing}, // a lone carriage return
        {valid + "type=file;size=1; a\r\n", Case::malformedListing},
        {"type=file;size=1;", Case::malformedListing}, // no space
        {" type=file; a", Case::malformedListing},     // no facts
        {"type=file a", Case::malformedListing},       // no final semicolon
        {"type=file;size; a", Case::malformedListing}, // no equals sign
        {"type=file;=1; a", Case::malformedListing},   // no fact name
        {"type=file;TYPE=dir; a", Case::malformedListing},
        {"size=1; a", Case::malformedListing}, // no type
        {";;; a", Case::malformedListing},
        {"type=file;x=\xe9; a", Case::malformedListing}, // facts beyond ASCII
        {"type=file;size=; a", Case::malformedListing},
        {"type=file;size=+1; a", Case::malformedListing},
        {"type=file;size=-1; a", Case::malformedListing},
        {"type=file;size=1k; a", Case::malformedListing},
        {"type=file;size=99999999999999999999; a", Case::malformedListing},
        {"type=file;size=9223372036854775808; a", Case::malformedListing},
        {"type=dir;modify=20230229120000; a", Case::malformedListing},
        {"type=dir;modify=20240101000000.; a", Case::malformedListing},
        {lineOfLength(8193) + "\r\n", Case::malformedListing},
        {"type=file; .", Case::unsafeName},
        {"type=dir; ..", Case::unsafeName},
        {"type=file; a/b", Case::unsafeName},
        {"type=file; ", Case::unsafeName},
        {"type=unknown; a\tb", Case::unsafeName},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCase([&] { parse(c.listing); }), c.error) << c.listing;
}

TEST(MLSDListing, LeavesOutListedFolderAndParentUnchecked) {
    // Nothing but the grammar of these lines is looked at.
    const auto entries = parse("TYPE=CDIR;size=x;modify=bad; /\n"
                               "type=Pdir;size=-1; a/b\n\n"
                               "type=file;size=9223372036854775807; a\n");
    // `size=x`, `modify=bad` and a name with a slash would each refuse the listing on a file line,
    // but here they stand on dropped lines. Bare newlines end lines too, and the blank line is
    // skipped, whereas a lone carriage return is an error.
    ASSERT_EQ(entries.size(), 1u);
    // This is the largest signed 64-bit value, the last size accepted.
    EXPECT_EQ(entries[0].size(), 9223372036854775807);
    // No text at all is an empty folder, not a malformed reply.
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("\n\n\n").empty());
}

TEST(MLSDListing, KeepsRawNameBytes) {
    const std::string listing = "type=file; caf\xe9\r\n";
    const auto latin1 = parse(listing, FTPFilenameEncoding::latin1);
    ASSERT_EQ(latin1.size(), 1u);
    EXPECT_EQ(latin1[0].name(), "caf\u00e9");
    EXPECT_EQ(latin1[0].wireName, bytesOf("caf\xe9"));

    // A lone E9 byte is not valid UTF-8, so the display name falls back to hex for the whole name:
    // 63 61 66 are the letters `caf`, which were readable by themselves.
    const auto utf8 = parse(listing, FTPFilenameEncoding::utf8);
    EXPECT_EQ(utf8[0].name(), "[bytes:636166E9]");
    EXPECT_EQ(utf8[0].wireName, bytesOf("caf\xe9"));
    // Same raw bytes, same entry, whatever the encoding shows.
    EXPECT_EQ(utf8[0].id(), latin1[0].id());

    // Choosing Latin-1 does not by itself cause raw bytes to be kept; the name has to hold a byte
    // beyond ASCII.
    const auto ascii = parse("type=file; plain.txt\r\n", FTPFilenameEncoding::latin1);
    EXPECT_FALSE(ascii[0].wireName);
}

TEST(MLSDListing, Limits) {
    // This line has 13 bytes; blank lines fill the rest up to exactly 16,777,216. The newline
    // added afterwards brings no entry, so the refusal comes from the byte count alone.
    const std::string line = "type=file; a\n";
    std::string exact = line + std::string(listingByteLimit - line.size(), '\n');
    EXPECT_EQ(parse(exact).size(), 1u);
    exact += '\n';
    EXPECT_EQ(thrownCase([&] { parse(exact); }), Case::listingTooLarge);

    // The 8192 bytes exclude the carriage return and newline, so 8194 bytes with the line end
    // still pass.
    EXPECT_EQ(parse(lineOfLength(8192) + "\r\n").size(), 1u);

    // Folder and parent lines stand before and after the entries, 100,004 lines in all, to show
    // that they do not count towards the 100,000. At no more than 17 bytes a line the text stays
    // far below the byte limit, so the error at the end can come just from the entry count.
    std::string many = "type=cdir; .\ntype=pdir; ..\n";
    for (std::size_t i = 0; i < listingEntryLimit; ++i)
        many += "type=file; " + std::to_string(i) + "\n";
    many += "type=cdir; .\ntype=pdir; ..\n";
    EXPECT_EQ(parse(many).size(), listingEntryLimit);
    many += "type=file; one-more\n";
    EXPECT_EQ(thrownCase([&] { parse(many); }), Case::listingTooLarge);
}

TEST(MLSDListing, ReadsProftpdReply) {
    const auto entries = parse(readFixture("proftpd-mlsd.txt"), FTPFilenameEncoding::latin1);
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0].name(), "latest");
    // proftpd marks links with a type that is not the slink form.
    EXPECT_EQ(entries[0].kind(), EntryKind::unknown);
    EXPECT_EQ(entries[1].name(), "Projects");
    EXPECT_EQ(entries[1].kind(), EntryKind::directory);
    EXPECT_EQ(entries[1].mode, 0755);
    EXPECT_EQ(entries[1].listingOwner, "tester");
    EXPECT_EQ(entries[1].listingGroup, "65534");
    // The file name holds the UTF-8 bytes C3 A9. Read as Latin-1, each byte becomes a character of
    // its own, so two characters are expected here.
    EXPECT_EQ(entries[3].name(), "caf\u00c3\u00a9.txt");
    EXPECT_EQ(entries[4].name(), "latin\u00e9");
    EXPECT_EQ(entries[4].wireName, bytesOf("latin\xe9"));
    // Spaces inside a name are kept as they are, since the name begins after the first space and
    // runs to the line end.
    EXPECT_EQ(entries[5].name(), "two  spaces.txt");
    EXPECT_EQ(entries[6].name(), "notes.txt");
    EXPECT_EQ(entries[6].size(), 6);
    EXPECT_EQ(entries[6].modified(), "20190105100000");
    EXPECT_EQ(entries[7].name(), "sticky");
    // proftpd writes a sticky folder's mode with five digits, which is no mode.
    EXPECT_EQ(entries[7].mode, std::nullopt);
}

} // namespace
} // namespace tervalane::DirectoryListing
