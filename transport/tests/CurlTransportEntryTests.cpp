#include "TransportTestSupport.h"
#include "testing/KeyboardInteractiveServer.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/SshKeys.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::writeTextFile;
namespace fs = std::filesystem;

// Every kind of server the single-entry check meets, FTP ones also with
// ISO-8859-1 names.
enum class Kind {
    openSsh,
    proftpdSftp,
    asyncssh,
    proftpdMLST,
    proftpdMLSTLatin1,
    scriptedMLST,
    scriptedRefusingMLST,
    listOnly,
    listOnlyLatin1,
};

std::string nameOf(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
    case Kind::openSsh:
        return "OpenSSH";
    case Kind::proftpdSftp:
        return "ProftpdSFTP";
    case Kind::asyncssh:
        return "AsyncSSH";
    case Kind::proftpdMLST:
        return "ProftpdMLST";
    case Kind::proftpdMLSTLatin1:
        return "ProftpdMLSTLatin1";
    case Kind::scriptedMLST:
        return "ScriptedMLST";
    case Kind::scriptedRefusingMLST:
        return "ScriptedOfferingButRefusingMLST";
    case Kind::listOnly:
        return "ListOnly";
    case Kind::listOnlyLatin1:
        return "ListOnlyLatin1";
    }
    return "";
}

bool describesOneEntry(Kind kind) {
    return kind != Kind::scriptedRefusingMLST && kind != Kind::listOnly &&
           kind != Kind::listOnlyLatin1;
}

bool isProftpd(Kind kind) {
    return kind == Kind::proftpdSftp || kind == Kind::proftpdMLST ||
           kind == Kind::proftpdMLSTLatin1;
}

bool isLatin1(Kind kind) {
    return kind == Kind::proftpdMLSTLatin1 || kind == Kind::listOnlyLatin1;
}

// One server of the kind and a connection signed in to it.
class Site {
public:
    explicit Site(Kind kind) {
        const FTPFilenameEncoding encoding =
            isLatin1(kind) ? FTPFilenameEncoding::latin1 : FTPFilenameEncoding::automatic;
        switch (kind) {
        case Kind::openSsh: {
            const auto& ssh = sshd_.emplace();
            auto key = std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath);
            connection_.emplace(TransferProtocol::sftp, ssh.host, ssh.port(), ssh.account().user,
                                "", false, SSHCredentials(ssh.hostKey().fingerprint, key), false,
                                encoding);
            server_ = &ssh;
            return;
        }
        case Kind::asyncssh: {
            const auto& ssh = asyncssh_.emplace();
            connection_.emplace(sftpConnection(
                ssh, ssh.port(), ssh.hostKey().fingerprint,
                [](const std::vector<SSHQuestion>& questions, CancellationToken&) {
                    return std::optional<SSHAnswers>(SSHAnswers(questions.size(), "s3cret-pw"));
                }));
            server_ = &ssh;
            return;
        }
        case Kind::proftpdSftp:
        case Kind::proftpdMLST:
        case Kind::proftpdMLSTLatin1: {
            const auto& ftp = proftpd_.emplace();
            connection_.emplace(
                kind == Kind::proftpdSftp
                    ? sftpConnection(ftp, ftp.sftpPort(), ftp.sftpHostKey().fingerprint)
                    : ftpConnection(ftp, TransferProtocol::ftp, ftp.port(), encoding));
            server_ = &ftp;
            return;
        }
        default: {
            testing::ScriptedFtpServer::Options options;
            if (kind == Kind::scriptedMLST)
                options.answersMLST = true;
            else if (kind != Kind::scriptedRefusingMLST)
                options.replies = {{"FEAT", "500 Unknown command."},
                                   {"MLSD", "500 Unknown command."}};
            const auto& ftp = scripted_.emplace(options);
            connection_.emplace(ftpConnection(ftp, TransferProtocol::ftp, ftp.port(), encoding));
            server_ = &ftp;
        }
        }
    }

    const testing::LoopbackServer& server() const { return *server_; }
    const Connection& connection() const { return *connection_; }
    RemotePath parent() const { return remote(*server_, ""); }

private:
    TrustTestCertificates trust_;
    std::optional<testing::OpenSshServer> sshd_;
    std::optional<testing::KeyboardInteractiveServer> asyncssh_;
    std::optional<testing::ProftpdServer> proftpd_;
    std::optional<testing::ScriptedFtpServer> scripted_;
    const testing::LoopbackServer* server_ = nullptr;
    std::optional<Connection> connection_;
};

void setAge(const std::string& path, std::time_t secondsAgo) {
    const timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class SingleEntry : public ::testing::TestWithParam<Kind> {
protected:
    std::vector<RemoteEntry> list() const {
        return transport.list(site.parent(), site.connection(), *token);
    }
    const RemoteEntry& listed(const std::vector<RemoteEntry>& entries, const std::string& rawName) {
        const auto found = std::ranges::find_if(
            entries, [&](const RemoteEntry& entry) { return entry.id() == base64(rawName); });
        if (found == entries.end())
            throw std::runtime_error(rawName + " is not listed");
        return *found;
    }
    static std::string base64(const std::string& rawName) {
        return RemoteEntry(rawName, EntryKind::file).id();
    }
    std::optional<RemoteEntry> single(const RemoteEntry& entry) const {
        return transport.singleEntry(entry, site.parent(), site.connection(), *token);
    }
    std::optional<RemoteEntry> current(const RemoteEntry& entry) const {
        return transport.currentEntry(entry, site.parent(), site.connection(), *token);
    }
    std::string file(const std::string& name) const { return site.server().rootFile(name); }

    Site site{GetParam()};
    CurlTransport transport;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_P(SingleEntry, EqualsTheListingsEntryForFilesOfEveryAgeSizeAndName) {
    struct File {
        std::string rawName;
        std::int64_t size;
        std::time_t age;
    };
    const std::vector<File> files{
        {"plain.txt", 5, 30},
        {"two  spaces.txt", 0, 100 * 86400},
        {"caf\xc3\xa9.txt", 1, 3 * 365 * 86400},
        {"\xe9t\xe9.bin", 4096, 200 * 86400},
        {"big.sparse", 5'000'000'000, 2 * 3600},
        {"-dash #hash;semi", 17, 86400},
    };
    for (const File& made : files) {
        const int fd = ::open(file(made.rawName).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << made.rawName;
        ASSERT_EQ(::ftruncate(fd, made.size), 0);
        ::close(fd);
        setAge(file(made.rawName), made.age);
    }
    fs::create_directory(file("folder"));
    fs::create_symlink("plain.txt", file("latest"));

    const std::vector<RemoteEntry> entries = list();
    EXPECT_EQ(entries.size(), files.size() + 2);
    for (const RemoteEntry& entry : entries) {
        SCOPED_TRACE(entry.name());
        const std::optional<RemoteEntry> alone = single(entry);
        ASSERT_EQ(alone.has_value(), describesOneEntry(GetParam()));
        // proftpd answers for a link with what it points to (mod_sftp's
        // LSTAT) or with a plain file type (its MLST), unlike its listings:
        // the difference sends currentEntry to the listing.
        const bool followsLinks = entry.name() == "latest" && isProftpd(GetParam());
        if (alone && !followsLinks) {
            EXPECT_EQ(*alone, entry) << rawValue(alone->kind()) << " " << alone->size().value_or(-1)
                                     << " " << alone->modified().value_or("-");
            EXPECT_EQ(alone->name(), entry.name());
        }
        EXPECT_EQ(current(entry), entry);
    }
    for (const File& made : files) {
        SCOPED_TRACE(made.rawName);
        EXPECT_EQ(listed(entries, made.rawName).size(), made.size);
    }
}

TEST_P(SingleEntry, AChangedReplacedOrRemovedFileIsNoLongerTheListedOne) {
    struct Change {
        const char* what;
        std::function<void(const std::string&)> make;
        bool remains;
    };
    const std::vector<Change> changes{
        {"grown", [](const std::string& path) { writeTextFile(path, "subject, grown"); }, true},
        {"replaced by a folder",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         true},
        {"replaced by a link",
         [](const std::string& path) {
             fs::remove(path);
             writeTextFile(fs::path(path).parent_path() / "elsewhere.txt", "somewhere else");
             fs::create_symlink("elsewhere.txt", path);
         },
         true},
        {"removed", [](const std::string& path) { fs::remove(path); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        fs::remove_all(file("subject.txt"));
        writeTextFile(file("subject.txt"), "subject");
        const RemoteEntry before = listed(list(), "subject.txt");
        change.make(file("subject.txt"));

        const std::optional<RemoteEntry> after = current(before);
        EXPECT_EQ(after.has_value(), change.remains);
        if (after) {
            EXPECT_NE(*after, before);
        }
        const std::optional<RemoteEntry> alone = single(before);
        EXPECT_EQ(alone.has_value(), change.remains && describesOneEntry(GetParam()));
        if (alone) {
            EXPECT_NE(*alone, before);
        }
    }
}

// An absence counts only where nothing of that name is there at all: a link
// pointing nowhere, or a folder, is never told apart as missing. proftpd's
// MLST answers 550 for such a link, so no FTP look tells an absence.
TEST_P(SingleEntry, TellsAnAbsentNameOnlyWhenNothingIsThere) {
    writeTextFile(file("present.txt"), "here");
    fs::create_symlink("nowhere.txt", file("dangling"));
    fs::create_directory(file("folder"));
    const bool tellsAbsence = CurlTransport::looksTellAbsence(site.connection());
    EXPECT_EQ(tellsAbsence, GetParam() == Kind::openSsh || GetParam() == Kind::proftpdSftp ||
                                GetParam() == Kind::asyncssh);
    for (const char* rawName : {"missing.txt", "present.txt", "dangling", "folder"}) {
        SCOPED_TRACE(rawName);
        const bool absent = std::string_view(rawName) == "missing.txt";
        const CurlTransport::EntryLook look = transport.lookAtEntry(
            RemoteEntry(rawName, EntryKind::file), site.parent(), site.connection(), *token);
        EXPECT_EQ(look.certain && !look.entry, absent && tellsAbsence);
        EXPECT_EQ(look.certain, look.entry.has_value() || (absent && tellsAbsence));
        if (absent) {
            EXPECT_FALSE(look.entry);
        }
    }
}

// Several looks in one request answer as the same looks one at a time, in
// the entries' order: absences, folders, links and names-only entries too.
TEST_P(SingleEntry, LooksAtSeveralEntriesAsAtEachAlone) {
    writeTextFile(file("present.txt"), "here");
    writeTextFile(file("two  spaces.txt"), "there");
    fs::create_symlink("nowhere.txt", file("dangling"));
    fs::create_directory(file("folder"));
    std::vector<RemoteEntry> entries;
    for (const char* rawName :
         {"present.txt", "missing.txt", "dangling", "folder", "two  spaces.txt"})
        entries.emplace_back(rawName, EntryKind::file);
    entries.emplace_back("present.txt", EntryKind::file).namesOnly = true;

    const std::vector<CurlTransport::EntryLook> together =
        transport.lookAtEntries(entries, site.parent(), site.connection(), *token);
    ASSERT_EQ(together.size(), entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        SCOPED_TRACE(entries[index].name() + (index + 1 == entries.size() ? " names only" : ""));
        const CurlTransport::EntryLook alone =
            transport.lookAtEntry(entries[index], site.parent(), site.connection(), *token);
        EXPECT_EQ(together[index].certain, alone.certain);
        EXPECT_EQ(together[index].entry, alone.entry);
        EXPECT_EQ(together[index].modificationTime, alone.modificationTime);
    }
    EXPECT_EQ(together.front().entry.has_value(), describesOneEntry(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Servers, SingleEntry,
                         ::testing::Values(Kind::openSsh, Kind::proftpdSftp, Kind::asyncssh,
                                           Kind::proftpdMLST, Kind::proftpdMLSTLatin1,
                                           Kind::scriptedMLST, Kind::scriptedRefusingMLST,
                                           Kind::listOnly, Kind::listOnlyLatin1),
                         nameOf);

} // namespace
} // namespace tervalane
