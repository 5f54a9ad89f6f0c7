/*
 * Pins down the text that wireIdentity gives for a file name: Base64 of the raw bytes the name has
 * in the connection's encoding. The cases compare that text per encoding or the error case thrown,
 * and the last test ties it to the id of a listed RemoteEntry.
 */
#include "remote-edit/RemoteEdit.h"
#include "transport/Connection.h"
#include "transport/tests/ErrorMatchers.h"

#include <gtest/gtest.h>
#include <optional>

namespace tervalane {
namespace {

Connection ftpConnection(FTPFilenameEncoding encoding) {
    return Connection(TransferProtocol::ftp, "files.example.com", 2121, "ada", "secret", true,
                      std::nullopt, false, encoding);
}

TEST(RemoteEditWireIdentity, IsTheRawNameOfTheAddress) {
    using Case = TervalaneError::Case;
    // Each row sets either identity or failure; the loop picks its check by whether identity has a
    // value.
    struct Test {
        const char* name;
        FTPFilenameEncoding encoding;
        std::optional<std::string> identity;
        std::optional<Case> failure;
    };
    // In UTF-8 é is the two bytes C3 A9, in Latin-1 the single byte E9, so the same name gives two
    // identities. Latin-1 has no €.
    const Test tests[] = {
        // The blank travels as %20 and comes back as one byte.
        {"a b", FTPFilenameEncoding::utf8, "YSBi", {}},
        {"a b", FTPFilenameEncoding::latin1, "YSBi", {}},
        {"é.txt", FTPFilenameEncoding::utf8, "w6kudHh0", {}},
        {"é.txt", FTPFilenameEncoding::latin1, "6S50eHQ=", {}},
        {"€", FTPFilenameEncoding::latin1, {}, Case::filenameEncoding},
        {"..", FTPFilenameEncoding::utf8, {}, Case::unsafeName},
        {"x/y", FTPFilenameEncoding::latin1, {}, Case::unsafeName},
    };
    for (const Test& test : tests) {
        const Connection connection = ftpConnection(test.encoding);
        if (test.identity)
            EXPECT_EQ(RemoteEdit::wireIdentity(test.name, connection), *test.identity) << test.name;
        else
            EXPECT_EQ(testing::thrownCase([&] { RemoteEdit::wireIdentity(test.name, connection); }),
                      test.failure)
                << test.name;
    }
}

// The identity is the one a listed entry of the same bytes has.
TEST(RemoteEditWireIdentity, MatchesTheListedEntry) {
    // The wire name is set to E9 by hand, as a Latin-1 server would list it.
    RemoteEntry listed("é", EntryKind::file);
    listed.wireName = Bytes{0xE9};
    EXPECT_EQ(RemoteEdit::wireIdentity("é", ftpConnection(FTPFilenameEncoding::latin1)),
              listed.id());
}

} // namespace
} // namespace tervalane
