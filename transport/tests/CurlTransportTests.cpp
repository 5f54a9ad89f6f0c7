/*
 * Runs CurlTransport's operations end to end against a proftpd server: listing, inspecting,
 * transfers, resuming, comparing, file actions and cancelling. The fixture gives each test its own
 * server, local folder, transport and token, and its connection method picks the port and the
 * means of proof by protocol, so one test body serves SFTP, both kinds of FTPS and plain FTP. Most
 * tests act through the transport and then look at the server's disk or the local file, so a wrong
 * result cannot hide behind a call that merely returned. The token goes into every call, carrying
 * cancellation and the byte counters.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/ProftpdServer.h"
#include "testing/SmallDisk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::readTextFile;
using testing::thrownCase;
using testing::writeTextFile;
using Case = TervalaneError::Case;

std::string nameOf(const ::testing::TestParamInfo<TransferProtocol::Case>& info) {
    switch (info.param) {
    case TransferProtocol::Case::sftp:
        return "SFTP";
    case TransferProtocol::Case::explicitFTPS:
        return "FTPWithTLS";
    case TransferProtocol::Case::implicitFTPS:
        return "ImplicitFTPS";
    case TransferProtocol::Case::ftp:
        return "FTP";
    }
    // Reached only by a value outside the enumerators. GoogleTest needs a non-empty name of
    // letters, digits and underscores, so a new protocol needs its own case above.
    return "";
}

// Returns a pointer into the caller's vector, valid only while that vector lives unchanged, or
// null when no entry has the name. Callers must check for null before using it.
const RemoteEntry* find(const std::vector<RemoteEntry>& entries, const std::string& name) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const RemoteEntry& entry) { return entry.name() == name; });
    return found == entries.end() ? nullptr : &*found;
}

// Every operation of the typed front against proftpd, once per protocol.
class CurlTransportOperations : public ::testing::TestWithParam<TransferProtocol::Case> {
protected:
    // SFTP proves the server by its host key fingerprint and takes no filename encoding, so the
    // argument has an effect only for the three FTP variants. Implicit FTPS has a port of its own;
    // the explicit kind shares the plain FTP port.
    Connection connection(FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) const {
        switch (GetParam()) {
        case TransferProtocol::Case::sftp:
            return sftpConnection(server, server.sftpPort(), server.sftpHostKey().fingerprint);
        case TransferProtocol::Case::explicitFTPS:
            return ftpConnection(server, TransferProtocol::explicitFTPS, server.port(), encoding);
        case TransferProtocol::Case::implicitFTPS:
            return ftpConnection(server, TransferProtocol::implicitFTPS, server.implicitTlsPort(),
                                 encoding);
        case TransferProtocol::Case::ftp:
            return ftpConnection(server, TransferProtocol::ftp, server.port(), encoding);
        }
        // Without this, a value matching no case would run off the end of a function that must
        // return a value, which is undefined behaviour.
        throw std::logic_error("protocol");
    }
    RemotePath path(const std::string& name) const { return remote(server, name); }
    std::string serverFile(const std::string& name) const {
        return readTextFile(server.rootFile(name));
    }

    // Members are built from top to bottom and destroyed in reverse, so the certificate trust is
    // in place before the server and transport exist and outlasts both. Keep it first.
    TrustTestCertificates trust;
    testing::ProftpdServer server;
    testing::TemporaryFolder local;
    CurlTransport transport;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_P(CurlTransportOperations, ListsTransfersAndCompares) {
    const std::string served = patternedBytes(5000);
    writeTextFile(server.rootFile("served.bin"), served);
    writeTextFile(server.rootFile("empty.txt"), "");
    const Connection site = connection();

    EXPECT_EQ(transport.loginDirectory(site, *token), path(""));

    // The two flags refuse a names-only listing and ask for modes, so the entry below must have a
    // size and a mode on every protocol.
    const std::vector<RemoteEntry> entries = transport.list(path(""), site, *token, false, true);
    const RemoteEntry* listed = find(entries, "served.bin");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->kind(), EntryKind::file);
    EXPECT_EQ(listed->size(), 5000);
    EXPECT_TRUE(listed->mode.has_value());

    const CurlTransport::Inspection inspected =
        transport.inspect(path("served.bin"), site, *token, true);
    EXPECT_EQ(inspected.size, 5000);
    EXPECT_GT(inspected.modificationTime, 0);
    // An empty file must report a size of 0 and not count as a file whose size is unknown.
    EXPECT_EQ(transport.inspect(path("empty.txt"), site, *token).size, 0);

    LocalFile downloaded(local, "downloaded.bin");
    transport.download(path("served.bin"), site, 5000, downloaded.fd(), 0, *token);
    EXPECT_TRUE(downloaded.contents() == served);
    // Read before the comparison below uses the same token.
    EXPECT_EQ(token->receivedBytes(), 5000);
    transport.compareContents(path("served.bin"), site, downloaded.fd(), 5000, *token);

    const std::string sent = patternedBytes(3000, 2);
    LocalFile upload(local, "upload.bin", sent);
    transport.upload(path("uploaded.bin"), site, upload.fd(), 3000, *token);
    EXPECT_TRUE(serverFile("uploaded.bin") == sent);
    EXPECT_EQ(token->sentBytes(), 3000);

    // The server already has the first 1000 of 3000 bytes, so the append must send the 2000 from
    // offset 1000 on. Equality with the whole of the sent data shows that there is neither a gap
    // nor an overlap.
    writeTextFile(server.rootFile("appended.bin"), sent.substr(0, 1000));
    transport.appendUpload(path("appended.bin"), site, upload.fd(), 3000, 1000, *token);
    EXPECT_TRUE(serverFile("appended.bin") == sent);

    // The server's copy holds the sent bytes while the local file holds the served ones, so the
    // comparison has to fail.
    EXPECT_EQ(thrownCase([&] {
                  transport.compareContents(path("appended.bin"), site, downloaded.fd(), 3000,
                                            *token);
              }),
              Case::changedSource);
}

TEST_P(CurlTransportOperations, ChangesFilesAndFolders) {
    // Quotes and a backslash must reach the server as part of the name on
    // SFTP too, where commands take quoted arguments.
    const std::string quoted = "say \"hi\" \\there.txt";
    writeTextFile(server.rootFile(quoted), "contents");
    writeTextFile(server.rootFile("shared file.txt"), "contents");
    const Connection site = connection();

    transport.perform(CurlTransport::FileAction::createDirectory(path("made")), site, *token);
    EXPECT_TRUE(std::filesystem::is_directory(server.rootFile("made")));

    transport.perform(CurlTransport::FileAction::permissions(path("shared file.txt"), 0640), site,
                      *token);
    // The mode is read from the server's disk. The mask drops the file type bits, which st_mode
    // holds above the permissions.
    struct stat status {};
    ASSERT_EQ(stat(server.rootFile("shared file.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // The rename also moves the file into another folder, so both arguments are full paths and
    // both carry quotes.
    transport.perform(
        CurlTransport::FileAction::rename(path(quoted), path("made").appending("moved \"it\"")),
        site, *token);
    EXPECT_EQ(serverFile("made/moved \"it\""), "contents");
    EXPECT_FALSE(std::filesystem::exists(server.rootFile(quoted)));

    // The flag tells a folder from a file. The file goes first, so that the folder is empty when
    // its turn comes.
    transport.perform(
        CurlTransport::FileAction::remove(path("made").appending("moved \"it\""), false), site,
        *token);
    transport.perform(CurlTransport::FileAction::remove(path("made"), true), site, *token);
    EXPECT_FALSE(std::filesystem::exists(server.rootFile("made")));

    const auto refused = thrownCase([&] {
        transport.perform(CurlTransport::FileAction::remove(path("missing"), false), site, *token);
    });
    EXPECT_EQ(refused, Case::network);
    // 4096 is octal 10000, one above 07777, the highest permission value. The file "x" does not
    // exist either, and a refusal by the server ends as a network error, so unsafeName shows that
    // the value itself was rejected.
    EXPECT_EQ(thrownCase([&] {
                  transport.perform(CurlTransport::FileAction::permissions(path("x"), 4096), site,
                                    *token);
              }),
              Case::unsafeName);
}

TEST_P(CurlTransportOperations, AResumedDownloadIsProvenByItsPrefix) {
    const std::string served = patternedBytes(10000, 3);
    writeTextFile(server.rootFile("resumed.bin"), served);
    const Connection site = connection();

    LocalFile partial(local, "partial.bin", served.substr(0, 4000));
    transport.download(path("resumed.bin"), site, 10000, partial.fd(), 4000, *token);
    EXPECT_TRUE(partial.contents() == served);
    // One counter covers the whole file, 10000 bytes. The other leaves out the 4000 that were
    // already local, which gives 6000.
    EXPECT_EQ(token->receivedBytes(), 10000);
    EXPECT_EQ(token->downloadedBytes(), 6000);

    // Complete already: the whole local file is compared, nothing is fetched.
    transport.download(path("resumed.bin"), site, 10000, partial.fd(), 10000, *token);

    // One bit changes in byte 100, inside the 4000 bytes already held, and the size stays 10000.
    // Only comparing contents can reveal it.
    std::string changed = served;
    changed[100] = static_cast<char>(changed[100] ^ 1);
    writeTextFile(server.rootFile("resumed.bin"), changed);
    LocalFile stale(local, "stale.bin", served.substr(0, 4000));
    EXPECT_EQ(thrownCase([&] {
                  transport.download(path("resumed.bin"), site, 10000, stale.fd(), 4000, *token);
              }),
              Case::changedSource);
    // The local part keeps its 4000 bytes: once the prefix fails to match, nothing may be added to
    // it.
    EXPECT_EQ(stale.size(), 4000);
    // A file that is already complete gets the same check, so the changed byte is found here as
    // well.
    EXPECT_EQ(thrownCase([&] {
                  transport.download(path("resumed.bin"), site, 10000, partial.fd(), 10000, *token);
              }),
              Case::changedSource);

    // The first 10000 bytes match again but the file is now 10005 long, so the extra length alone
    // must end the download.
    writeTextFile(server.rootFile("resumed.bin"), served + "grown");
    EXPECT_EQ(thrownCase([&] {
                  transport.download(path("resumed.bin"), site, 10000, stale.fd(), 4000, *token);
              }),
              Case::changedSource);
    // Some bytes may have arrived before the growth was noticed, but never past the expected size.
    EXPECT_LE(stale.size(), 10000);

    // An offset of 10001 in a file of 10000 is a mistake in the local state and not a change on
    // the server, so it has an error case of its own.
    EXPECT_EQ(thrownCase([&] {
                  transport.download(path("resumed.bin"), site, 10000, stale.fd(), 10001, *token);
              }),
              Case::invalidStage);
}

TEST_P(CurlTransportOperations, AFullDiskEndsAsALocalErrorNotANetworkOne) {
    // The test depends on these 262144 bytes being more than the small disk can hold.
    const std::string served = patternedBytes(256 * 1024, 5);
    writeTextFile(server.rootFile("large.bin"), served);
    const Connection site = connection();
    // A fresh download, and one resumed after proving its first bytes.
    for (const std::int64_t offset : {0, 4000}) {
        SCOPED_TRACE(offset);
        // Each pass gets a fresh disk, so the bytes left by the first cannot use up the room of
        // the second.
        const testing::SmallDisk disk;
        LocalFile file(disk.folder(), "large.bin", served.substr(0, offset));
        const std::optional<TervalaneError> error = testing::thrownError([&] {
            transport.download(path("large.bin"), site, 256 * 1024, file.fd(), offset, *token);
        });
        ASSERT_TRUE(error);
        // Comparing descriptions also pins the error number; the error case alone would not tell a
        // full disk from another local failure.
        EXPECT_EQ(error->description(), TervalaneError::localIO(ENOSPC).description());
        EXPECT_TRUE(error->description().starts_with("The disk is full"));
    }
}

TEST_P(CurlTransportOperations, AnUnreadableLocalFileEndsAComparisonAsALocalError) {
    writeTextFile(server.rootFile("compared.bin"), "contents");
    const std::string file = local.file("write-only.bin");
    writeTextFile(file, "contents");
    // Reading from a descriptor opened only for writing fails with EBADF. Both sides hold the same
    // 8 bytes, so a mismatch cannot be what ends the comparison.
    const int writeOnly = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    const std::optional<TervalaneError> error = testing::thrownError([&] {
        transport.compareContents(path("compared.bin"), connection(), writeOnly, 8, *token);
    });
    ::close(writeOnly);
    // Asserted after the close, because a failing ASSERT returns from the test at once and would
    // leave the descriptor open.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), TervalaneError::localIO(EBADF).description());
}

TEST_P(CurlTransportOperations, ACancelledTokenAlwaysEndsAsCancelled) {
    const Connection site = connection();
    // Cancelled before the first operation and never reset, so the one token serves them all. The
    // server has no file.bin, so an operation that went ahead regardless could end in some other
    // error.
    token->cancel();
    LocalFile file(local, "file.bin", "data");
    const std::vector<std::function<void()>> operations{
        [&] { transport.list(path(""), site, *token); },
        [&] { transport.inspect(path("file.bin"), site, *token); },
        [&] { transport.download(path("file.bin"), site, 4, file.fd(), 0, *token); },
        [&] { transport.upload(path("file.bin"), site, file.fd(), 4, *token); },
        [&] { transport.compareContents(path("file.bin"), site, file.fd(), 4, *token); },
        [&] {
            transport.perform(CurlTransport::FileAction::createDirectory(path("new")), site,
                              *token);
        },
        [&] { transport.loginDirectory(site, *token); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(thrownCase(operation), Case::cancelled);
    // Cancelling must also prevent the effect, not just change the error: the folder was never
    // made.
    EXPECT_FALSE(std::filesystem::exists(server.rootFile("new")));
}

TEST_P(CurlTransportOperations, ARawByteNameReadsInTheSiteEncodingAndStaysUsable) {
    struct Case {
        FTPFilenameEncoding encoding;
        std::string shown;
    };
    // The byte E9 alone is not valid UTF-8, so it is shown as an escape. In Latin-1 it is the
    // letter é, a row added only for the FTP variants because connection() ignores the encoding
    // for SFTP.
    std::vector<Case> cases{{FTPFilenameEncoding::utf8, "[bytes:E9]"}};
    if (GetParam() != TransferProtocol::Case::sftp)
        cases.push_back({FTPFilenameEncoding::latin1, "\u00e9"});
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.encoding.rawValue()));
        writeTextFile(server.rootFile("\xe9"), "accented");
        const Connection site = connection(test.encoding);

        const std::vector<RemoteEntry> entries = transport.list(path(""), site, *token);
        // Holds on the second pass too, because the first one renames the file back to the same
        // single byte.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name(), test.shown);

        LocalFile copy(local, "copy.txt");
        // The shown text is used as a path here, so it must turn back into the byte E9 for the
        // server to find the file.
        transport.download(path(test.shown), site, 8, copy.fd(), 0, *token);
        EXPECT_EQ(copy.contents(), "accented");
        transport.perform(CurlTransport::FileAction::rename(path(test.shown), path("renamed")),
                          site, *token);
        EXPECT_EQ(serverFile("renamed"), "accented");
        // The way back tests the shown name as a destination, and the byte name on disk proves
        // that the escape text was not written literally.
        transport.perform(CurlTransport::FileAction::rename(path("renamed"), path(test.shown)),
                          site, *token);
        EXPECT_EQ(serverFile("\xe9"), "accented");
    }
}

INSTANTIATE_TEST_SUITE_P(AllProtocols, CurlTransportOperations,
                         ::testing::Values(TransferProtocol::Case::sftp,
                                           TransferProtocol::Case::explicitFTPS,
                                           TransferProtocol::Case::implicitFTPS,
                                           TransferProtocol::Case::ftp),
                         nameOf);

} // namespace
} // namespace tervalane
