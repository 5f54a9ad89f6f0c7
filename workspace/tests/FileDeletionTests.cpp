/*
 * Runs deletions of whole selections against a local folder with its trash and against test
 * servers. A helper builds the request for either pane, and the result is reduced to "success" or
 * the error's text, so each test compares one string and then looks at the files. The selection is
 * checked as a whole before the first item goes: one changed item leaves everything in place,
 * while a stop during the work reports how far it came.
 */
#include "platform/ResolvedPath.h"
#include "platform/Trash.h"
#include "store/SiteStore.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/tests/FileOperationSite.h"
#include "transport/TervalaneError.h"
#include "workspace/FileDeletion.h"
#include "workspace/FileOperationError.h"
#include "workspace/LocalFolderRows.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using namespace file_operation_testing;
namespace fs = std::filesystem;
using Call = testing::RecordingFileCommands::Call;
using Case = TervalaneError::Case;
using Pane = WorkspaceModel::Pane;

std::string text(Case kind) {
    return TervalaneError(kind).description();
}

// The pane decides the command: trash for local items, remove for server items. The first row is
// copied into the request before the list is moved into it; designated initializers run in the
// order written, so the move has to stay last.
BrowserRequest deletion(Pane pane, std::vector<FileRow> rows, std::optional<std::string> folder,
                        RemotePath remote, std::optional<Connection> connection) {
    return BrowserRequest{.kind =
                              pane == Pane::local ? BrowserCommand::trash : BrowserCommand::remove,
                          .pane = pane,
                          .row = rows.empty() ? std::nullopt : std::optional<FileRow>(rows[0]),
                          .permissionItems = {},
                          .directory = std::move(folder),
                          .remote = std::move(remote),
                          .connection = std::move(connection),
                          .deletionItems = std::move(rows)};
}

// Turns a standard exception into its text, so a failure can be compared directly with what text()
// gives for the expected case.
std::string outcome(const std::function<void()>& command) {
    try {
        command();
        return "success";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

class LocalDeletion : public ::testing::Test {
protected:
    // The environment is pointed at the temporary home here, before a test can trash anything.
    // Each file contains its own name, which later identifies it in the trash.
    LocalDeletion() {
        environment.home(home.path());
        fs::create_directories(folder);
        for (const char* name : {"one", "two", "three"})
            std::ofstream(folder + "/" + name) << name;
    }
    // Lists the folder anew and returns the rows in the order of the names. A name that is not
    // found is skipped without an error, so a misspelt one only makes the selection shorter.
    std::vector<FileRow> rows(const std::vector<std::string>& names) const {
        std::vector<FileRow> chosen;
        const auto listed = readLocalRows(folder);
        for (const std::string& name : names)
            for (const FileRow& row : listed)
                if (row.name() == name)
                    chosen.push_back(row);
        return chosen;
    }
    std::string remove(const std::vector<FileRow>& items, Pane pane = Pane::local) {
        return outcome([&] {
            deleteItems(deletion(pane, items, folder, RemotePath::root(), std::nullopt), {}, store,
                        *token);
        });
    }

    testing::TemporaryFolder home;
    testing::ScopedEnvironment environment;
    // Built from home, which has to be declared before it. The folder does not exist yet at this
    // point; the constructor body creates it.
    const std::string folder = platform::resolvedPath(home.file("R"));
    testing::TemporaryFolder storeFolder;
    SiteStore store{storeFolder.path()};
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_F(LocalDeletion, OneChangedItemKeepsTheWholeSelection) {
    // The rows are taken before the replacement and go on describing the old file.
    const auto selected = rows({"one", "two", "three"});
    std::ofstream(folder + "/two.new") << "replaced";
    // Renaming over the old file keeps the name but puts a different file behind it, so a check by
    // name alone would not notice.
    fs::rename(folder + "/two.new", folder + "/two");
    EXPECT_EQ(remove(selected), text(Case::changedSource));
    for (const char* name : {"one", "two", "three"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    // This item is unchanged; naming it twice is reason enough to refuse. An empty selection is
    // refused in the same way.
    EXPECT_EQ(remove({selected[0], selected[0]}), text(Case::changedSource));
    EXPECT_EQ(remove({}), text(Case::changedSource));
}

TEST_F(LocalDeletion, AllGoToTheTrashOrTheFirstFailureAlone) {
    EXPECT_EQ(remove(rows({"one", "two"})), "success");
    EXPECT_FALSE(fs::exists(folder + "/one"));
    // The first letter of the content shows that the trashed file is the one written in the
    // constructor.
    EXPECT_EQ(std::ifstream(platform::homeTrashFolder() + "/files/two").peek(), 't');
    // Delete from Server asked of the local pane: its first item refuses.
    auto asked = deletion(Pane::local, rows({"three"}), folder, RemotePath::root(), std::nullopt);
    // Written out by hand because deletion() pairs the local pane only with the trash command.
    const BrowserRequest fromServer{.kind = BrowserCommand::remove,
                                    .pane = Pane::local,
                                    .row = asked.row,
                                    .permissionItems = {},
                                    .directory = asked.directory,
                                    .remote = asked.remote,
                                    .connection = std::nullopt,
                                    .deletionItems = asked.deletionItems};
    EXPECT_EQ(outcome([&] { deleteItems(fromServer, {}, store, *token); }), text(Case::unsafeName));
    EXPECT_TRUE(fs::exists(folder + "/three"));
}

class ServerDeletion : public ::testing::TestWithParam<Protocol> {
protected:
    ServerDeletion() : site(GetParam()) {}

    // Records the entry as the server shows it now, so the file has to exist already, and a later
    // change makes the row out of date.
    FileRow row(const std::string& name) const {
        const RemoteEntry entry = site.entry("", name);
        FileRow made(entry.id(), entry.name(), entry.kind(), entry.size());
        made.remoteEntry = entry;
        return made;
    }
    // Plans for folders are looked up by the row's ID. With no plans given, only plain files can
    // be deleted.
    std::string remove(const std::vector<FileRow>& items,
                       const std::map<std::string, RemoteRemoval>& removals = {}) {
        return outcome([&] {
            deleteItems(
                deletion(Pane::remote, items, std::nullopt, site.folder(), site.connection()),
                removals, store, *site.token, site.commands);
        });
    }

    FileOperationSite site;
    testing::TemporaryFolder storeFolder;
    SiteStore store{storeFolder.path()};
};

TEST_P(ServerDeletion, AFolderThatGainedAFileKeepsTheWholeSelection) {
    makeFolder(site.disk("d"));
    makeFile(site.disk("d/inside"));
    makeFile(site.disk("f"));
    const FileRow folder = row("d");
    // The plan is made while the folder holds a single file, and it covers just that.
    const std::map<std::string, RemoteRemoval> plans{
        {folder.id(), RemoteRemoval::review(site.entry("", "d"), site.folder(), site.connection(),
                                            *site.token)}};
    // Comes after the plan and before the rows used for the deletion are read, so the plan is what
    // is out of date.
    makeFile(site.disk("d/gained"));
    const std::string outcome = remove({row("f"), row("d")}, plans);
    // Over FTP the folder's own date moved too; either way it is a changed source.
    EXPECT_EQ(outcome, text(Case::changedSource));
    // The plain file comes first in the selection, yet no command was sent: the folder's plan is
    // checked before anything is deleted.
    EXPECT_TRUE(site.commands.commands().empty());
    EXPECT_TRUE(fs::exists(site.disk("f")));
    // A folder without a plan is refused too, even though its row is current.
    EXPECT_EQ(remove({row("d")}), text(Case::changedSource)) << "no plan";
}

TEST_P(ServerDeletion, AStopAtTheFourthOfTenSaysThreeWereDeleted) {
    std::vector<FileRow> selected;
    for (int i = 0; i < 10; ++i) {
        makeFile(site.disk("f" + std::to_string(i)));
        selected.push_back(row("f" + std::to_string(i)));
    }
    // Cancels once three commands have been recorded. With one command for each file, f0 to f2 are
    // gone by then and f3 is not started.
    site.commands.after(Call::command, 3, [&] { site.token->cancel(); });
    EXPECT_EQ(remove(selected),
              "Deleted from the server: 3 of 10 selected items. The operation stopped before the "
              "remaining items were completed.\n\n" +
                  text(Case::cancelled) +
                  "\n\nRefresh the folder and review the remaining items before trying again.");
    // The files themselves have to agree with the count in the message: 0 to 2 deleted, 3 to 9
    // still there.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fs::exists(site.disk("f" + std::to_string(i))), i >= 3) << i;
}

// Each server test runs once for each protocol, so its expected texts and command counts have to
// hold for both.
INSTANTIATE_TEST_SUITE_P(Servers, ServerDeletion,
                         ::testing::Values(Protocol::openSsh, Protocol::ftpWithTls), nameOf);

} // namespace
} // namespace tervalane
