/*
 * Runs SafeDownload::fetch against a live SSH server or a scripted FTP server while the source
 * file changes halfway through the transfer, and expects the download to be refused with nothing
 * left in the local folder. Each test instance pairs one server kind with one entry of a shared
 * table of changes. SetUp starts the matching server and points `server` and `connection` into the
 * optionals that own them. A helper thread waits until bytes are flowing, makes the change and
 * lets the transfer go on, so the second look at the source has to notice it.
 */
#include "platform/FileSystem.h"
#include "testing/PatternedBytes.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/SafeDownload.h"
#include "transport/tests/ErrorMatchers.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace tervalane {
namespace {

using testing::patternedBytes;
using testing::writeTextFile;
namespace fs = std::filesystem;
using Case = TervalaneError::Case;
using namespace std::chrono_literals;

// The three ways a download is revalidated: SFTP's single entry, MLST, and
// the whole LIST of a server without either.
enum class Kind { sftp, ftpWithMLST, listOnly };

std::string kindName(Kind kind) {
    switch (kind) {
    case Kind::sftp:
        return "SFTP";
    case Kind::ftpWithMLST:
        return "FTPWithMLST";
    case Kind::listOnly:
        return "ListOnly";
    }
    return "";
}

// 262144 bytes, which take about 2.6 seconds at slowRate, far longer than the 5 ms polling step
// below.
constexpr std::size_t fileSize = 256 * 1024;
// Slows the SFTP download on loopback, so the change lands while it runs.
constexpr std::int64_t slowRate = 100 * 1024;

struct Change {
    const char* what;
    std::function<void(const std::string& path)> make;
};

void setAge(const std::string& path, std::time_t secondsAgo) {
    const timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

const std::vector<Change>& changes() {
    static const std::vector<Change> all{
        {"Changed",
         [](const std::string& path) {
             // The temporary stream closes at the end of this statement, so the file has grown
             // from 262144 to 262148 bytes before a held transfer is released.
             std::ofstream(path, std::ios::app) << "more";
         }},
        {"ReplacedBySameSize",
         [](const std::string& path) {
             // Written beside the file and renamed over it, so the name and the size stay as
             // listed. The age of 3600 seconds against the subject's 60 leaves 3540 seconds
             // between the two times, enough to show even in a listing that gives whole minutes.
             writeTextFile(path + ".new", std::string(fileSize, 'x'));
             setAge(path + ".new", 3600);
             fs::rename(path + ".new", path);
         }},
        {"Removed",
         [](const std::string& path) {
             fs::remove(path);
         }},
    };
    return all;
}

// A server of the kind; one change, made during the download.
class SafeDownloadRevalidation : public ::testing::TestWithParam<std::tuple<Kind, std::size_t>> {
protected:
    Kind kind() const { return std::get<0>(GetParam()); }
    const Change& change() const { return changes()[std::get<1>(GetParam())]; }

    void SetUp() override {
        // Resolved first, because a download folder reached through a symbolic link is refused.
        folder = platform::realPath(local.path());
        if (kind() == Kind::sftp) {
            connection = &site.emplace(testing::Server::openSsh).connection();
            server = &site->server();
            return;
        }
        testing::ScriptedFtpServer::Options options;
        options.answersMLST = kind() == Kind::ftpWithMLST;
        // With FEAT and MLSD both rejected and MLST switched off above, the whole LIST is what
        // remains for looking at the file.
        if (kind() == Kind::listOnly)
            options.replies = {{"FEAT", "500 Unknown command."}, {"MLSD", "500 Unknown command."}};
        // Held once: the first download of the subject stops until released.
        options.faults.push_back({"subject.bin", testing::TransferFault::Kind::hold, 64 * 1024});
        const auto& ftp = scripted.emplace(options);
        connection = &ftpSite.emplace(TransferProtocol::ftp, ftp.host, ftp.port(),
                                      ftp.account().user, ftp.account().password, true,
                                      std::nullopt, false, FTPFilenameEncoding::automatic);
        server = &ftp;
    }

    RemotePath parent() const { return RemotePath::absolute(server->remotePath("")); }

    RemoteEntry listed(const std::string& name) const {
        const auto entries = transport.list(parent(), *connection, *CancellationToken::make());
        const auto found = std::ranges::find_if(
            entries, [&](const RemoteEntry& entry) { return entry.name() == name; });
        // Not a TervalaneError, so a file missing from the listing fails the test instead of
        // passing for a refused download.
        if (found == entries.end())
            throw std::runtime_error(name + " is not listed");
        return *found;
    }

    // Fetches the file while `change` is made in the middle of its download.
    std::optional<Case> fetchChanging(const std::string& name, const Change& change) {
        const RemoteEntry entry = listed(name);
        const bool sftp = kind() == Kind::sftp;
        auto token = CancellationToken::make(sftp ? slowRate : 0);
        // Declared after the token it reads, so it is destroyed first: its destructor requests a
        // stop and joins. A download that fails before any byte arrives therefore ends the loop
        // without making the change, and otherwise the change is complete before this method
        // returns.
        std::jthread during([&](std::stop_token stop) {
            while (!stop.stop_requested() &&
                   !(sftp ? token->receivedBytes() > 0 : scripted->held()))
                std::this_thread::sleep_for(5ms);
            if (stop.stop_requested())
                return;
            // Made before the release below, so an FTP transfer cannot finish ahead of the change.
            change.make(server->rootFile(name));
            if (!sftp)
                scripted->release();
        });
        try {
            SafeDownload::fetch(entry, parent(), folder, *connection, transport, *token,
                                [&](int, int) { ++publications; });
        } catch (const TervalaneError& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    testing::TemporaryFolder local;
    std::string folder;
    std::optional<testing::ServerConnection> site;
    std::optional<testing::ScriptedFtpServer> scripted;
    std::optional<Connection> ftpSite;
    const testing::LoopbackServer* server = nullptr;
    const Connection* connection = nullptr;
    CurlTransport transport;
    int publications = 0;
};

TEST_P(SafeDownloadRevalidation, AFileChangedDuringTheDownloadIsNotPublished) {
    writeTextFile(server->rootFile("subject.bin"), patternedBytes(fileSize));
    // Set before the file is listed, since the listed time is what the later look is compared
    // with.
    setAge(server->rootFile("subject.bin"), 60);

    EXPECT_EQ(fetchChanging("subject.bin", change()), Case::changedSource);
    EXPECT_EQ(publications, 0);
    EXPECT_TRUE(fs::is_empty(folder));
}

// The counterpart that keeps the refusals meaningful: a source left alone must pass the same
// revalidation. The hold is set for subject.bin, so this file is served without a pause. The
// change index plays no part here.
TEST_P(SafeDownloadRevalidation, AnUnchangedFileIsPublished) {
    writeTextFile(server->rootFile("kept.bin"), patternedBytes(fileSize));
    const RemoteEntry entry = listed("kept.bin");
    auto token = CancellationToken::make();
    SafeDownload::fetch(entry, parent(), folder, *connection, transport, *token,
                        [&](int, int) { ++publications; });
    EXPECT_EQ(publications, 1);
    EXPECT_TRUE(testing::readTextFile(folder + "/kept.bin") == patternedBytes(fileSize));
}

// Three kinds times three changes give nine instances of each test, with names such as
// SFTPChanged. The range has to match the length of changes(): a fourth entry there runs once the
// end is raised to 4.
INSTANTIATE_TEST_SUITE_P(Revalidations, SafeDownloadRevalidation,
                         ::testing::Combine(::testing::Values(Kind::sftp, Kind::ftpWithMLST,
                                                              Kind::listOnly),
                                            ::testing::Range<std::size_t>(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<Kind, std::size_t>>& info) {
                             return kindName(std::get<0>(info.param)) +
                                    changes()[std::get<1>(info.param)].what;
                         });

} // namespace
} // namespace tervalane
