/*
 * Exercises RemoteEdit::begin, mostly against loopback servers: what a successful opening puts on
 * disk and in the store, and what a refused, failed or cancelled one leaves behind. The Opening
 * fixture joins a server connection, a workspace and a store, and its helpers list an entry and
 * open it. Edit folders lie under the shared data home and not in the workspace, so tests stay
 * apart only by their random ids. The plain tests further down cover refusals, removal and a
 * server without SIZE, and set up what they need themselves.
 */
#include "LinkedDataHome.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "testing/ChildProcess.h"
#include "testing/PatternedBytes.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transport/CurlTransport.h"
#include "transport/tests/ErrorMatchers.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::nameOf;
using testing::readTextFile;
using testing::Server;
using testing::writeTextFile;
using Case = TervalaneError::Case;

// The initializer runs before the tests start, and the variable exists only for that effect.
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const dataHome =
    ::testing::AddGlobalTestEnvironment(new testing::LinkedDataHome);

std::string editsFolder() {
    return testing::LinkedDataHome::real() + "/Tervalane/Edits";
}

// symlink_status does not follow links, so even a dangling link at this path counts as present.
bool hasFolder(const Uuid& id) {
    return fs::exists(fs::symlink_status(editsFolder() + "/" + id.text()));
}

// Looks at the path itself, not at a link's target. The mask 07777 drops the file type and keeps
// the permission, setuid, setgid and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Throws when the name is missing, so a test ends there instead of going on without an entry. The
// result is a copy and outlives the listing.
RemoteEntry listedIn(const std::vector<RemoteEntry>& entries, const std::string& name) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const RemoteEntry& e) { return e.name() == name; });
    if (found == entries.end())
        throw std::runtime_error(name + " is not listed");
    return *found;
}

class Opening : public ::testing::TestWithParam<Server> {
protected:
    // The other helpers dereference site, so they need SetUp to have run.
    void SetUp() override { site.emplace(GetParam()); }

    const testing::LoopbackServer& server() const { return site->server(); }
    const Connection& connection() const { return site->connection(); }
    // The entry describes the file as the server listed it at this moment. A later change to the
    // file leaves the entry stale, and some tests depend on that.
    RemoteEntry listed(const std::string& name) const {
        return listedIn(
            CurlTransport().list(site->parent(), connection(), *CancellationToken::make()), name);
    }
    RemoteEdit::Opened begin(const RemoteEntry& entry, const Uuid& id,
                             bool uploadReplacement = false,
                             CancellationToken& token = *CancellationToken::make()) {
        return RemoteEdit::begin(entry, site->parent(), connection(), store, token, id,
                                 uploadReplacement);
    }
    // Gives back a TervalaneError case only. Tests that expect StoreFailure or
    // RemoteEditOpenFailure call begin and catch those themselves.
    std::optional<Case> failure(const RemoteEntry& entry, const Uuid& id,
                                bool uploadReplacement = false) {
        return testing::thrownCase([&] { begin(entry, id, uploadReplacement); });
    }

    std::optional<testing::ServerConnection> site;
    // Declared before store, which is built from its path and destroyed first, so the folder
    // outlives the store.
    testing::TemporaryFolder workspace;
    SiteStore store{workspace.path()};
};

TEST_P(Opening, MakesAPrivateCopyOnceAndReusesIt) {
    const std::string served = testing::patternedBytes(100000);
    writeTextFile(server().rootFile("report.txt"), served);
    const Uuid first = Uuid::random();
    const RemoteEdit::Opened opened = begin(listed("report.txt"), first);
    EXPECT_EQ(opened.edit.id(), first);
    EXPECT_FALSE(opened.notice);
    const std::string folder = editsFolder() + "/" + first.text();
    EXPECT_EQ(readTextFile(folder + "/Original/report.txt"), served);
    EXPECT_EQ(readTextFile(folder + "/Working/report.txt"), served);
    // Original is the read-only reference and Working the copy that can be written. The folders
    // are 0700, which gives other accounts no access.
    EXPECT_EQ(modeOf(folder + "/Original/report.txt"), 0400u);
    EXPECT_EQ(modeOf(folder + "/Working/report.txt"), 0600u);
    for (const char* place : {"", "/Original", "/Working"})
        EXPECT_EQ(modeOf(folder + place), 0700u) << place;
    // Collects everything below the folder, so a leftover temporary file would fail the
    // comparison. Directory iteration has no set order, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Original", "Original/report.txt", "Working",
                                               "Working/report.txt"}));
    // The saved payload must equal the returned edit's stored form byte for byte, so the record
    // and the edit in memory cannot differ.
    const std::optional<Bytes> saved = store.record(recordKind::edit, first.text());
    ASSERT_TRUE(saved);
    EXPECT_EQ(textView(*saved), opened.edit.storedForm());
    EXPECT_EQ(opened.edit.detail, "Working copy ready");
    EXPECT_FALSE(opened.edit.finished);

    // The server file changes, yet the kept copy is what opens: nothing is fetched.
    const RemoteEntry again = listed("report.txt");
    // The listing was taken before this write, so again still describes the version the kept copy
    // was made from.
    writeTextFile(server().rootFile("report.txt"), "changed on the server");
    const Uuid second = Uuid::random();
    const RemoteEdit::Opened reused = begin(again, second);
    // The id passed in counts only when a new copy is made. On reuse the first edit comes back
    // with its own id.
    EXPECT_EQ(reused.edit.id(), first);
    EXPECT_FALSE(hasFolder(second));
    EXPECT_EQ(readTextFile(folder + "/Working/report.txt"), served);
}

TEST_P(Opening, AnUploadReplacementIsSavedAsOne) {
    writeTextFile(server().rootFile("upload.bin"), "replaced soon");
    const Uuid id = Uuid::random();
    const RemoteEdit::Opened opened = begin(listed("upload.bin"), id, true);
    EXPECT_EQ(opened.edit.kind(), recordKind::uploadReplacement);
    // The two kinds are looked up separately, so the same id is found under one and not under the
    // other.
    EXPECT_TRUE(store.record(recordKind::uploadReplacement, id.text()));
    EXPECT_FALSE(store.record(recordKind::edit, id.text()));
    EXPECT_EQ(readTextFile(editsFolder() + "/" + id.text() + "/Working/upload.bin"),
              "replaced soon");
    opened.edit.removeEditFolder();
    EXPECT_FALSE(hasFolder(id));
}

TEST_P(Opening, AFolderAlreadyAtTheIDIsKept) {
    writeTextFile(server().rootFile("report.txt"), "served");
    const Uuid id = Uuid::random();
    // Puts a copy with edits at the id beforehand. The opening must fail without writing into this
    // folder, and its cleanup must not remove a folder it did not make.
    fs::create_directories(editsFolder() + "/" + id.text() + "/Working");
    writeTextFile(editsFolder() + "/" + id.text() + "/Working/report.txt", "the user's edits");
    EXPECT_EQ(failure(listed("report.txt"), id), Case::destinationExists);
    EXPECT_EQ(readTextFile(editsFolder() + "/" + id.text() + "/Working/report.txt"),
              "the user's edits");
    EXPECT_FALSE(store.record(recordKind::edit, id.text()));
}

TEST_P(Opening, AFailedSaveLeavesNoFolder) {
    writeTextFile(server().rootFile("report.txt"), "served");
    // An owner text too long for the store makes the record too large to save.
    RemoteEntry entry = listed("report.txt");
    // 1 << 20 gives 1048576 characters.
    entry.listingOwner = std::string(1 << 20, 'o');
    const Uuid id = Uuid::random();
    try {
        begin(entry, id);
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.kind(), StoreFailure::Case::invalidRecord);
    }
    // A folder left here would have no record in the store that names it.
    EXPECT_FALSE(hasFolder(id));
}

TEST_P(Opening, AnEditsFolderLinkedElsewhereIsRefused) {
    writeTextFile(server().rootFile("report.txt"), "served");
    const RemoteEntry entry = listed("report.txt");
    testing::TemporaryFolder elsewhere;
    const std::string edits = editsFolder();
    // Whether the folder exists already depends on the tests that ran before, and the rename needs
    // it.
    fs::create_directories(edits);
    fs::rename(edits, elsewhere.file("real Edits"));
    fs::create_directory(elsewhere.file("planted"));
    fs::create_directory_symlink(elsewhere.file("planted"), edits);
    // The outcome is kept and checked only after the real folder is back, because the other tests
    // in this process use the same path.
    const std::optional<Case> refused = failure(entry, Uuid::random());
    fs::remove(edits);
    fs::rename(elsewhere.file("real Edits"), edits);
    EXPECT_EQ(refused, Case::localIO);
    // An opening that followed the link would have made its folder in here.
    EXPECT_TRUE(fs::is_empty(elsewhere.file("planted")));
    EXPECT_TRUE(store.records(recordKind::edit).empty());
}

// The per-transfer rate cap slows only SFTP downloads on loopback.
class OpeningOverSftp : public Opening {};

TEST_P(OpeningOverSftp, ASecondOpeningWaitsItsTurnAndACancelLeavesNothing) {
    writeTextFile(server().rootFile("large.bin"), testing::patternedBytes(256 * 1024));
    const RemoteEntry entry = listed("large.bin");
    const Uuid first = Uuid::random();
    // The cap is 102400 against a file of 262144 bytes, which keeps the first opening busy while
    // the second one is tried.
    const auto token = CancellationToken::make(100 * 1024);
    // std::launch::async forces a thread of its own. A deferred task would not start before get(),
    // and the loop below would never end.
    auto running = std::async(std::launch::async, [&] {
        return testing::thrownCase([&] { begin(entry, first, false, *token); });
    });
    // Received bytes show that the first opening has reached its download, so the second one meets
    // it midway.
    while (token->receivedBytes() <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Uuid second = Uuid::random();
    try {
        begin(entry, second);
        ADD_FAILURE() << "opened twice";
    } catch (const RemoteEditOpenFailure& failure) {
        // The entry is the same but the id is new, so the refusal cannot hang on the id.
        EXPECT_EQ(failure.kind(), RemoteEditOpenFailure::Case::preparing);
    }
    EXPECT_FALSE(hasFolder(second));
    // Cancelled only now, because a first opening that had already ended would no longer stand in
    // the way of the second.
    token->cancel();
    EXPECT_EQ(running.get(), Case::cancelled);
    EXPECT_FALSE(hasFolder(first));
    EXPECT_TRUE(store.records(recordKind::edit).empty());
}

TEST_P(OpeningOverSftp, AFileGrownSinceItsListingIsNotOpened) {
    writeTextFile(server().rootFile("report.txt"), "as listed");
    const RemoteEntry withTime = listed("report.txt");
    // As a listing without modification times gives it.
    const RemoteEntry entry(withTime.name(), EntryKind::file, withTime.size());
    // The entry says 9 bytes and the file now holds 19. Without a modification time in the entry,
    // the size is what gives the change away.
    std::ofstream(server().rootFile("report.txt"), std::ios::app) << " and grown";
    const Uuid id = Uuid::random();
    EXPECT_EQ(failure(entry, id), Case::changedSource);
    EXPECT_FALSE(hasFolder(id));
    EXPECT_TRUE(store.records(recordKind::edit).empty());
}

// The separate fixture class lets these tests run with openSsh alone, while the Opening tests also
// run over FTP with TLS.
INSTANTIATE_TEST_SUITE_P(SftpServers, OpeningOverSftp, ::testing::Values(Server::openSsh), nameOf);

TEST(OpeningRefusals, WhatIsNoFileOfKnownSizeIsRefusedBeforeAnythingIsMade) {
    testing::TemporaryFolder workspace;
    SiteStore store(workspace.path());
    // Never contacted: the refusals come first.
    const Connection connection(TransferProtocol::ftp, "127.0.0.1", 9, "ada", "secret", true,
                                std::nullopt, false, FTPFilenameEncoding::automatic);
    struct Refusal {
        RemoteEntry entry;
        bool uploadReplacement;
    };
    // The folder and the link carry a size and a time, so their kind alone must lead to the
    // refusal. The file has the right kind but no size, and uploadReplacement must not loosen that
    // rule.
    const Refusal refusals[] = {
        {RemoteEntry("folder", EntryKind::directory, 4096, "20240101120000"), false},
        {RemoteEntry("link", EntryKind::symbolicLink, 10, "20240101120000"), false},
        {RemoteEntry("unsized.txt", EntryKind::file), false},
        {RemoteEntry("unsized.txt", EntryKind::file), true},
    };
    for (const Refusal& refusal : refusals) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(testing::thrownCase([&] {
                      RemoteEdit::begin(refusal.entry, RemotePath(), connection, store,
                                        *CancellationToken::make(), id, refusal.uploadReplacement);
                  }),
                  Case::unknownSize)
            << refusal.entry.name();
        EXPECT_FALSE(hasFolder(id)) << refusal.entry.name();
    }
}

TEST(EditFolderRemoval, RemovesTheFolderButNothingALinkInItPointsTo) {
    const Uuid id = Uuid::random();
    // Built directly and not by begin, so no server or store takes part and the test lays out the
    // folder by hand.
    const RemoteEdit edit(id, TransferRecord::Endpoint(), {},
                          RemoteEntry("report.txt", EntryKind::file, 1));
    testing::TemporaryFolder elsewhere;
    writeTextFile(elsewhere.file("kept.txt"), "not ours");
    fs::create_directories(edit.folder() + "/Publications/X");
    // Made read-only on the next line. Deleting a file needs write permission on its folder, not
    // on the file, so this must not stop the removal.
    writeTextFile(edit.folder() + "/Publications/X/report.txt", "x");
    ::chmod((edit.folder() + "/Publications/X/report.txt").c_str(), 0400);
    // One link leads to a folder and the other, in the place of Working, to a file. Removal must
    // delete the links themselves, since following the first would empty elsewhere.
    fs::create_directory_symlink(elsewhere.path(), edit.folder() + "/Publications/linked");
    fs::create_symlink(elsewhere.file("kept.txt"), edit.folder() + "/Working");
    edit.removeEditFolder();
    EXPECT_FALSE(hasFolder(id));
    EXPECT_EQ(readTextFile(elsewhere.file("kept.txt")), "not ours");
}

TEST(OpeningNamesOnly, AnEntryWhoseSizeIsRefusedIsFetchedAsListed) {
    testing::ScriptedFtpServer::Options options;
    options.replies = {{"SIZE", "502 Command not implemented."}};
    const testing::ScriptedFtpServer server(options);
    writeTextFile(server.rootFile("notes.txt"), "twelve bytes");
    const Connection connection(TransferProtocol::ftp, server.host, server.port(),
                                server.account().user, server.account().password, true,
                                std::nullopt, false, FTPFilenameEncoding::automatic);
    RemoteEntry entry = listedIn(
        CurlTransport().list(RemotePath(), connection, *CancellationToken::make()), "notes.txt");
    // Set by hand after an ordinary listing. The flag must also survive into the edit's original,
    // which is checked below.
    entry.namesOnly = true;
    testing::TemporaryFolder workspace;
    SiteStore store(workspace.path());
    const Uuid id = Uuid::random();
    const RemoteEdit::Opened opened = RemoteEdit::begin(entry, RemotePath(), connection, store,
                                                        *CancellationToken::make(), id, false);
    EXPECT_EQ(readTextFile(editsFolder() + "/" + id.text() + "/Working/notes.txt"), "twelve bytes");
    EXPECT_EQ(opened.edit.original().namesOnly, std::optional(true));
    // Shows that the refusal really was sent. Without this check the test could pass although SIZE
    // was never asked for.
    EXPECT_NE(server.log().find("502 Command not implemented."), std::string::npos) << server.log();
}

INSTANTIATE_TEST_SUITE_P(Servers, Opening,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls), nameOf);

} // namespace
} // namespace tervalane
