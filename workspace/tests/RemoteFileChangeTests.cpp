/*
 * Runs changeRemote against real servers, and checks both the files on the server's disk and the
 * commands sent. The fixture fills one server folder and builds rows and requests as a pane would;
 * change() makes the call and turns its outcome into text. Most refusal tests also expect an empty
 * command log, which shows that the request was stopped before it reached the server. Race tests
 * hook the recorder to alter the folder right after a listing, as another client could. Duplicates
 * pass through a local Drops folder, which must be empty afterwards.
 */
#include "platform/ApplicationSupportFolder.h"
#include "store/SiteStore.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/tests/FileOperationSite.h"
#include "transport/TervalaneError.h"
#include "workspace/RemoteFileChange.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tervalane {
namespace {

using namespace file_operation_testing;
namespace fs = std::filesystem;
using Call = testing::RecordingFileCommands::Call;
using Case = TervalaneError::Case;
using Pane = WorkspaceModel::Pane;

// Registered while statics are initialised, so it is in place before the first test runs. The
// variable exists just for that effect, and GoogleTest owns and deletes the environment.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ApplicationSupportInTemporaryFolder);

std::string text(Case kind) {
    return TervalaneError(kind).description();
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// mismatch.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string dropsFolder() {
    return platform::applicationSupportFolder() + "/Tervalane/Drops";
}

// A missing folder counts as no drops. It is tested first because is_empty throws for a path that
// does not exist.
bool noDrops() {
    return !fs::exists(dropsFolder()) || fs::is_empty(dropsFolder());
}

// One server folder as the pane listed it, and requests made on its rows.
class RemoteChanges : public ::testing::TestWithParam<Protocol> {
protected:
    explicit RemoteChanges(const testing::ProftpdServer::Options& options = {})
        : site(GetParam(), options) {
        makeFile(site.disk("a.txt"), 0644, "alpha");
        makeFolder(site.disk("sub"));
        makeFile(site.disk("sub/inside"), 0644, "in");
        makeFolder(site.disk("other"));
    }

    // Told by exclusion: a protocol added later counts as FTP here until it is named.
    bool overFTP() const {
        return GetParam() != Protocol::openSsh && GetParam() != Protocol::proftpdSftp;
    }

    // The row carries the entry as it stands at this call. A test that needs an outdated row must
    // take it before changing the disk.
    FileRow row(const std::string& name) const {
        const RemoteEntry entry = site.entry("", name);
        FileRow made(entry.id(), entry.name(), entry.kind(), entry.size());
        made.remoteEntry = entry;
        return made;
    }
    BrowserRequest request(BrowserCommand kind, std::optional<FileRow> item) const {
        return BrowserRequest{.kind = kind,
                              .pane = Pane::remote,
                              .row = std::move(item),
                              .permissionItems = {},
                              .directory = std::nullopt,
                              .remote = site.folder(),
                              .connection = site.connection(),
                              .deletionItems = {}};
    }
    // Gives "success" or the failure's text, so that tables can hold both as plain strings. Upload
    // batches reported on the way are gathered in updates, and site.commands is passed in to
    // record what is sent.
    std::string change(const BrowserRequest& made, const std::string& value = "",
                       const std::optional<RemoteRemoval>& removal = std::nullopt) {
        try {
            changeRemote(
                made, value, removal, store, *site.token,
                [this](const UploadBatch& batch) { updates.push_back(batch); }, site.commands);
            return "success";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }
    // Builds a line as the command log writes it: the verb, the full path and, for a rename, the
    // second path. For example, call("rename", "a.txt", "b.txt") names both files below the site's
    // folder.
    std::string call(const std::string& verb, const std::string& relative,
                     const std::string& to = "") const {
        return verb + " " + site.folder(relative).display() +
               (to.empty() ? "" : " " + site.folder(to).display());
    }

    FileOperationSite site;
    // Declared before store so that the store is destroyed first, while its folder still exists.
    testing::TemporaryFolder storeFolder;
    SiteStore store{storeFolder.path()};
    std::vector<UploadBatch> updates;
};

TEST_P(RemoteChanges, BadNamesSendNothing) {
    const std::string unsafe = text(Case::unsafeName);
    // The length 8 is needed for the name with a zero byte, as a plain literal would end at "nul".
    // The "[bytes:..]" form is how a name that is not UTF-8 is shown, so it is not accepted for a
    // new one.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"", unsafe},
        {".", unsafe},
        {"..", unsafe},
        {"a/b", unsafe},
        {std::string("nul\0byte", 8), unsafe},
        {std::string(1025, 'n'), unsafe},
        {".tervalane-x", unsafe},
        {"[bytes:2F]", unsafe},
    };
    // The snapshot is compared after all 24 requests, eight names by three commands, so a change
    // made by one of them would show.
    const auto before = snapshot(site.disk(""));
    for (const auto& c : cases)
        for (const BrowserCommand command :
             {BrowserCommand::folder, BrowserCommand::rename, BrowserCommand::duplicate}) {
            EXPECT_EQ(change(request(command, row("a.txt")), c.name), c.expected)
                << rawValue(command) << " " << c.name.size();
        }
    EXPECT_TRUE(site.commands.commands().empty());
    EXPECT_EQ(snapshot(site.disk("")), before);
    EXPECT_TRUE(noDrops());

    // Longer than the server's file system takes: sent, and refused there.
    EXPECT_NE(change(request(BrowserCommand::folder, std::nullopt), std::string(256, 'n')),
              "success");
    EXPECT_EQ(snapshot(site.disk("")), before);
}

TEST_P(RemoteChanges, NewFolderAndRenameSendOneCommandOntoAFreeNameOnly) {
    EXPECT_EQ(change(request(BrowserCommand::folder, std::nullopt), "sub"),
              text(Case::destinationExists));
    EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), "sub"),
              text(Case::destinationExists));
    // The item's own unchanged name counts as taken too.
    EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), "a.txt"),
              text(Case::destinationExists));
    EXPECT_TRUE(site.commands.commands().empty());

    EXPECT_EQ(change(request(BrowserCommand::folder, std::nullopt), "made"), "success");
    EXPECT_TRUE(fs::is_directory(site.disk("made")));
    EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), "b.txt"), "success");
    EXPECT_EQ(read(site.disk("b.txt")), "alpha");
    // A rename lists the folder first, yet the expected log has no such line: it holds just the
    // commands that change something.
    EXPECT_EQ(site.commands.commands(),
              (std::vector<std::string>{call("mkdir", "made"), call("rename", "a.txt", "b.txt")}));
}

// SFTP's free-name test is exact, so a case variant is sent and the server
// decides; FTP servers may fold case, so there a case variant of another
// entry is refused.
TEST_P(RemoteChanges, ACaseVariantOfAnotherNameIsSentOverSFTPOnly) {
    makeFile(site.disk("B.txt"), 0644, "beta");
    const std::string outcome = change(request(BrowserCommand::rename, row("a.txt")), "b.txt");
    // Over FTP "b.txt" may be the same name as "B.txt" to the server, so the rename stops before
    // it is sent. Over SFTP the names differ, and this server keeps both files.
    if (overFTP()) {
        EXPECT_EQ(outcome, text(Case::destinationExists));
        EXPECT_TRUE(site.commands.commands().empty());
    } else {
        EXPECT_EQ(outcome, "success");
        EXPECT_EQ(site.commands.commands(),
                  std::vector<std::string>{call("rename", "a.txt", "b.txt")});
    }
    EXPECT_EQ(read(site.disk("B.txt")), "beta");
    // The item's own case may change everywhere.
    makeFile(site.disk("c.txt"), 0644, "gamma");
    EXPECT_EQ(change(request(BrowserCommand::rename, row("c.txt")), "C.txt"), "success");
    EXPECT_EQ(read(site.disk("C.txt")), "gamma");
}

TEST_P(RemoteChanges, AnItemChangedSinceTheListingIsNotTouched) {
    // Taken before the file is rewritten, so the row still describes the five bytes of "alpha".
    const FileRow listed = row("a.txt");
    // The new text has 17 bytes, so the size gives the change away even if the modification time
    // looks the same.
    makeFile(site.disk("a.txt"), 0644, "alpha, longer now");
    const auto before = snapshot(site.disk(""));
    // "other" already exists, so a rename onto it would normally end in destinationExists. The
    // expected changedSource shows that the source is proved before the destination is looked at.
    for (const BrowserCommand command : {BrowserCommand::rename, BrowserCommand::move,
                                         BrowserCommand::duplicate, BrowserCommand::remove})
        EXPECT_EQ(change(request(command, listed), "other"), text(Case::changedSource))
            << rawValue(command);
    EXPECT_TRUE(site.commands.commands().empty());
    EXPECT_EQ(snapshot(site.disk("")), before);
    // A request without a row has no source to prove and ends in the same error.
    EXPECT_EQ(change(request(BrowserCommand::rename, std::nullopt), "x"),
              text(Case::changedSource));
}

TEST_P(RemoteChanges, MoveToRefusesItsOwnFolderItselfAndATakenName) {
    makeFile(site.disk("other/a.txt"), 0644, "taken");
    // The value for a move is the folder to move into, and the item keeps its name. It may be
    // relative to the listed folder or a full path, with or without a closing slash. Moving "sub"
    // to "sub/deeper" would put the folder inside itself.
    const struct {
        const char* item;
        std::string destination;
        std::string expected;
    } cases[] = {
        {"a.txt", ".", text(Case::unsafeName)},
        {"a.txt", site.folder().display(), text(Case::unsafeName)},
        {"sub", "sub", text(Case::unsafeName)},
        {"sub", "sub/deeper", text(Case::unsafeName)},
        {"a.txt", site.folder().appending("other").display() + "/", text(Case::destinationExists)},
        {"a.txt", "other", text(Case::destinationExists)},
    };
    const auto before = snapshot(site.disk(""));
    for (const auto& c : cases)
        EXPECT_EQ(change(request(BrowserCommand::move, row(c.item)), c.destination), c.expected)
            << c.item << " to " << c.destination;
    EXPECT_TRUE(site.commands.commands().empty());
    EXPECT_EQ(snapshot(site.disk("")), before);

    // The counterpart of the refusals: "sub" goes to "other/sub" in a single rename, and its
    // contents go with it.
    EXPECT_EQ(change(request(BrowserCommand::move, row("sub")), "other"), "success");
    EXPECT_EQ(site.commands.commands(),
              std::vector<std::string>{call("rename", "sub", "other/sub")});
    EXPECT_EQ(read(site.disk("other/sub/inside")), "in");
}

TEST_P(RemoteChanges, DeleteTakesAFileOrAReviewedFolderOnly) {
    // A folder needs a reviewed removal plan; without one it is refused even though it has not
    // changed.
    EXPECT_EQ(change(request(BrowserCommand::remove, row("sub"))), text(Case::changedSource));
    // Trash and permissions are not changes this function makes on a server, so both end in
    // unsafeName before a command is sent.
    EXPECT_EQ(change(request(BrowserCommand::trash, row("a.txt"))), text(Case::unsafeName));
    EXPECT_EQ(change(request(BrowserCommand::permissions, row("a.txt"))), text(Case::unsafeName));
    EXPECT_TRUE(site.commands.commands().empty());

    EXPECT_EQ(change(request(BrowserCommand::remove, row("a.txt"))), "success");
    EXPECT_EQ(site.commands.commands(), std::vector<std::string>{call("delete", "a.txt")});
    // The plan describes the folder as it is now. The file added next makes it outdated, so using
    // it must fail.
    const RemoteRemoval plan =
        RemoteRemoval::review(site.entry("", "sub"), site.folder(), site.connection(), *site.token);
    makeFile(site.disk("sub/gained"));
    EXPECT_EQ(change(request(BrowserCommand::remove, row("sub")), "", plan),
              text(Case::changedSource));
    // The plan is checked against the folder before the first deletion, so a refused removal
    // leaves the old contents whole.
    EXPECT_TRUE(fs::exists(site.disk("sub/inside")));
    // Reviewed again as it is now.
    const RemoteRemoval fresh =
        RemoteRemoval::review(site.entry("", "sub"), site.folder(), site.connection(), *site.token);
    // The folder itself counts along with its entries: sub, inside and gained.
    EXPECT_EQ(fresh.count, 3);
    EXPECT_EQ(change(request(BrowserCommand::remove, row("sub")), "", fresh), "success");
    EXPECT_FALSE(fs::exists(site.disk("sub")));
    EXPECT_TRUE(fs::exists(site.disk("other")));
}

TEST_P(RemoteChanges, DuplicateUploadsAByteEqualCopyAndLeavesNoDropFolder) {
    // The single byte E9 is é in Latin-1 but not valid UTF-8, so the row's name appears as
    // "[bytes:E9]". The copy must still fetch the file by its raw byte.
    makeFile(site.disk("\xE9"), 0644, "latin bytes");
    for (const auto& [name, copy] : {std::pair<std::string, std::string>{"a.txt", "a copy.txt"},
                                     {"sub", "sub copy"},
                                     {"[bytes:E9]", "e copy"}}) {
        // The drop folder is checked after each copy, so a leftover is reported with the item that
        // caused it.
        EXPECT_EQ(change(request(BrowserCommand::duplicate, row(name)), copy), "success") << name;
        EXPECT_TRUE(noDrops()) << name;
    }
    EXPECT_EQ(read(site.disk("a copy.txt")), "alpha");
    EXPECT_EQ(read(site.disk("sub copy/inside")), "in");
    EXPECT_EQ(read(site.disk("e copy")), "latin bytes");
    ASSERT_FALSE(updates.empty());
    // The last update must be the finished batch, since the workspace learns of progress through
    // these calls.
    EXPECT_EQ(updates.back().state, "Completed");
    EXPECT_EQ(change(request(BrowserCommand::duplicate, row("a.txt")), "a copy.txt"),
              text(Case::destinationExists));
}

TEST_P(RemoteChanges, ADuplicateWhoseDownloadFailsLeavesNoDropFolder) {
    // Listed while the file still holds "alpha", so the first proof succeeds and the failure comes
    // from the later one.
    const FileRow listed = row("a.txt");
    // Changed once the command's own listing proved it: the download's proof fails.
    site.commands.after(Call::list, 1, [&] { makeFile(site.disk("a.txt"), 0644, "changed!"); });
    EXPECT_EQ(change(request(BrowserCommand::duplicate, listed), "copy"),
              text(Case::changedSource));
    EXPECT_TRUE(noDrops());
    EXPECT_FALSE(fs::exists(site.disk("copy")));
    // No batch was reported, as the failure came before an upload began.
    EXPECT_TRUE(updates.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteChanges, ::testing::ValuesIn(allProtocols), nameOf);
// A name the site's filename encoding cannot carry is refused before anything
// is sent.
class Latin1Site : public RemoteChanges {};

TEST_P(Latin1Site, ANameOutsideTheEncodingSendsNothing) {
    const auto& server = site.server();
    // The same server and account as the site's own connection, but with Latin-1 names. The euro
    // sign used below has no place in Latin-1, so it cannot be turned into bytes for this server.
    const Connection latin1(TransferProtocol::ftp, server.host, server.port(),
                            server.account().user, server.account().password, true, std::nullopt,
                            false, FTPFilenameEncoding::latin1);
    for (const BrowserCommand command :
         {BrowserCommand::folder, BrowserCommand::rename, BrowserCommand::duplicate}) {
        const BrowserRequest made{.kind = command,
                                  .pane = Pane::remote,
                                  .row = row("a.txt"),
                                  .permissionItems = {},
                                  .directory = std::nullopt,
                                  .remote = site.folder(),
                                  .connection = latin1,
                                  .deletionItems = {}};
        // The encoding is checked for all three commands before the server is asked to change
        // anything and before a drop folder is made.
        EXPECT_EQ(change(made, "\u20AC"), text(Case::filenameEncoding)) << rawValue(command);
    }
    EXPECT_TRUE(site.commands.commands().empty());
    EXPECT_TRUE(noDrops());
}

// Plain FTP alone, to match the connection the test builds.
INSTANTIATE_TEST_SUITE_P(Servers, Latin1Site, ::testing::Values(Protocol::ftp), nameOf);

// A name taken by another client between the listing and the rename: OpenSSH
// refuses, proftpd refuses with AllowOverwrite off and replaces with it on.
class RacedRename : public RemoteChanges {
protected:
    // Overwriting is switched off so that proftpd refuses a rename onto an existing file.
    RacedRename() : RemoteChanges({.refuseChmod = false, .allowOverwrite = false}) {}
};

TEST_P(RacedRename, IsRefusedByTheServer) {
    // The file appears after the listing that found "b.txt" free, so the client's own check passes
    // and the server has the last word.
    site.commands.after(Call::list, 1, [&] { makeFile(site.disk("b.txt"), 0644, "theirs"); });
    // Just the failure is checked, not its text, because the refusal comes from the server.
    EXPECT_NE(change(request(BrowserCommand::rename, row("a.txt")), "b.txt"), "success");
    EXPECT_EQ(read(site.disk("b.txt")), "theirs");
    EXPECT_EQ(read(site.disk("a.txt")), "alpha");
}

INSTANTIATE_TEST_SUITE_P(Servers, RacedRename,
                         ::testing::Values(Protocol::openSsh, Protocol::ftpWithTls), nameOf);

// Uses the fixture's default server options, which leave overwriting allowed.
class RacedRenameAllowingOverwrite : public RemoteChanges {};

// Kept as the server does it: with overwriting allowed, RNTO replaces.
TEST_P(RacedRenameAllowingOverwrite, ReplacesWhereTheServerAllowsIt) {
    // The same race as above, where the server's setting alone decides the outcome: the other
    // client's "theirs" is replaced by "alpha".
    site.commands.after(Call::list, 1, [&] { makeFile(site.disk("b.txt"), 0644, "theirs"); });
    EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), "b.txt"), "success");
    EXPECT_EQ(read(site.disk("b.txt")), "alpha");
}

// Kept to proftpd, since OpenSSH refuses such a rename.
INSTANTIATE_TEST_SUITE_P(Servers, RacedRenameAllowingOverwrite,
                         ::testing::Values(Protocol::ftpWithTls), nameOf);

} // namespace
} // namespace tervalane
