/*
 * Exercises the choice of a local folder as a workspace's root, with real directories on disk and
 * the grant row read straight from the database. A choice runs through LocalChoice, whose outcome
 * is "success" or an error text; the tests then compare root, lease, rows, selection and grant. To
 * hold a read in flight, a test closes the fixture's gate, makes reads of one folder wait on it,
 * and opens it again before asking for that choice's outcome. Grants are written after the choice
 * has ended, so the tests run the driver until the row or the error shows up.
 */
#include "store/FolderGrant.h"
#include "store/RecordKinds.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

namespace tervalane {
namespace {

using testing::LocalChoice;
using testing::writeLocalFile;
using Pane = WorkspaceModel::Pane;

// Refused, withdrawn and overtaken choices end with this same text, so the tests tell them apart
// by the state left behind.
const std::string cancelledText = "The operation was cancelled.";
// Expected only when the save that follows a choice fails; turning the setting on reports a
// different error.
const std::string unsavedGrantText = "This folder is available for this session. Tervalane could "
                                     "not save access for the next launch.";

// Sorted, so the comparisons do not depend on row order. Duplicates are kept, so a file listed
// twice fails the comparison.
std::vector<std::string> namesOf(const std::vector<FileRow>& rows) {
    std::vector<std::string> names;
    for (const FileRow& row : rows)
        names.push_back(row.name());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the first row of that name. A miss records a failure but does not stop the test, which
// goes on with an empty id.
std::string idOf(const WorkspaceModel& workspace, const std::string& name) {
    for (const FileRow& row : workspace.localRows())
        if (row.name() == name)
            return row.id();
    ADD_FAILURE() << "no row " << name;
    return {};
}

// Two local folders, A with one.txt and two.txt and B with three.txt, and a
// link to A.
class ChoosingALocalFolder : public testing::WorkspaceTest {
protected:
    ChoosingALocalFolder() {
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        writeLocalFile(a + "/one.txt");
        writeLocalFile(a + "/two.txt");
        writeLocalFile(b + "/three.txt");
        std::filesystem::create_symlink(a, link);
    }
    ~ChoosingALocalFolder() override {
        // No read may still wait on the gate when it goes.
        gate.open();
        // Opening the gate only lets the readers go. The gate is a member and is destroyed right
        // after this body, so wait until the last reader has left it.
        while (gate.waiting() > 0)
            std::this_thread::yield();
        // The root is null when a test never got as far as starting one.
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    // Runs the choice to its end before returning. A test that needs a choice in flight must hold
    // a LocalChoice itself.
    std::string choose(WorkspaceModel& workspace, const std::string& folder) {
        return LocalChoice(workspace, folder).outcome(driver);
    }
    // The grant row as stored, empty when there is none.
    std::string storedGrant() {
        return rawDatabase()->scalar(
            "SELECT payload FROM records WHERE kind='grant' AND id='localRoot'");
    }
    // The early return matters: parsing empty text as JSON would throw, while "no grant" should
    // simply compare as an empty folder.
    std::string grantedFolder() {
        const std::string payload = storedGrant();
        if (payload.empty())
            return {};
        return nlohmann::ordered_json::parse(payload).get<FolderGrant>().activate();
    }
    // SQLite triggers belong to one event each, hence two of them. They live in the database, so
    // they also stop writes made through the workspace's own connection. Only grant rows are hit,
    // other records still save, and deleting a grant still works.
    void failGrantWrites() {
        auto raw = rawDatabase();
        for (const char* event : {"INSERT", "UPDATE"})
            raw->execute(std::string("CREATE TRIGGER fail_") + event + " BEFORE " + event +
                         " ON records WHEN NEW.kind='grant' BEGIN SELECT RAISE(ABORT,'injected'); "
                         "END");
    }

    const std::string a = folder.file("local/A");
    const std::string b = folder.file("local/B");
    const std::string link = folder.file("local/link");
    testing::WorkerGate gate;
};

TEST_F(ChoosingALocalFolder, MakesTheFolderTheRootAndShowsIt) {
    WorkspaceModel& workspace = start();
    EXPECT_TRUE(workspace.canChooseLocal());
    ASSERT_EQ(choose(workspace, a), "success");
    EXPECT_EQ(workspace.localRoot(), a);
    EXPECT_EQ(workspace.localDirectory(), a);
    EXPECT_EQ(workspace.localLease(), a);
    EXPECT_EQ(namesOf(workspace.localRows()), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_FALSE(workspace.localBusy());
    EXPECT_EQ(workspace.focusedPane(), Pane::local);
    EXPECT_EQ(workspace.error(), std::nullopt);

    // A link to a folder: the root is its target, the lease the path chosen.
    ASSERT_EQ(choose(workspace, b), "success");
    // B was chosen in between so that the root really has to move back to A; otherwise the checks
    // below would pass without any change. The trailing slash shows that the lease keeps the text
    // exactly as given, while the root loses both link and slash.
    ASSERT_EQ(choose(workspace, link + "/"), "success");
    EXPECT_EQ(workspace.localRoot(), a);
    EXPECT_EQ(workspace.localDirectory(), a);
    EXPECT_EQ(workspace.localLease(), link + "/");
}

TEST_F(ChoosingALocalFolder, IsRefusedWhenTheFolderMayNotChangeNow) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(choose(workspace, a), "success");
    // Compared after each refusal: a refused choice must not renew the generation, since that
    // would cancel work belonging to the current root.
    const Uuid generation = workspace.localGeneration();
    // arrange(true) sets up the obstacle and arrange(false) takes it away again, so that each case
    // meets only its own. An empty isCurrent means the caller never withdraws.
    struct Case {
        const char* name;
        std::function<void(bool)> arrange;
        std::string folder;
        std::function<bool()> isCurrent;
    };
    const Case cases[] = {
        {"a relative path", [](bool) {}, "local/B", {}},
        {"withdrawn at once", [](bool) {}, b,
         [] {
             return false;
         }},
        {"closed window", [&](bool on) { workspace.setClosedWindow(on); }, b, {}},
        {"folder chooser open", [&](bool on) { workspace.setChoosingLocalFolder(on); }, b, {}},
        {"upload chooser open", [&](bool on) { workspace.setChoosingUploadFiles(on); }, b, {}},
        {"a child changes files",
         [&](bool on) {
             // The obstacle sits on a child window, yet it blocks the choice made in the root. No
             // other case registers a child, so the first one in the map is the one to release.
             if (on)
                 workspace.registerChild().setChangingFiles(true);
             else
                 workspace.releaseChild(workspace.childWindows().begin()->first);
         },
         b,
         {}},
    };
    for (const Case& refusal : cases) {
        refusal.arrange(true);
        EXPECT_EQ(LocalChoice(workspace, refusal.folder, refusal.isCurrent).outcome(driver),
                  cancelledText)
            << refusal.name;
        refusal.arrange(false);
        EXPECT_EQ(workspace.localRoot(), a) << refusal.name;
        EXPECT_EQ(workspace.localGeneration(), generation) << refusal.name;
        EXPECT_FALSE(workspace.localBusy()) << refusal.name;
    }
}

TEST_F(ChoosingALocalFolder, AChoiceWhileAFolderIsReadIsCancelled) {
    WorkspaceModel& workspace = start();
    gate.close();
    testing::holdReadsOf(workspace, gate, a);
    LocalChoice first(workspace, a);
    // Only once the worker stands at the gate is the read surely in flight.
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    EXPECT_TRUE(workspace.localBusy());
    EXPECT_FALSE(workspace.canChooseLocal());
    // The outcome arrives while the gate is still closed, so the second choice is refused at once
    // and not queued behind the first.
    EXPECT_EQ(LocalChoice(workspace, b).outcome(driver), cancelledText);
    gate.open();
    EXPECT_EQ(first.outcome(driver), "success");
    EXPECT_EQ(workspace.localRoot(), a);
}

TEST_F(ChoosingALocalFolder, OnlyTheLaterOfTwoQuickChoicesBecomesTheRoot) {
    WorkspaceModel& workspace = start();
    gate.close();
    testing::holdReadsOf(workspace, gate, a);
    LocalChoice first(workspace, a);
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    // As a caller that does not wait for the busy flag: only the generation
    // tells the two apart now.
    workspace.setLocalBusy(false);
    LocalChoice second(workspace, b);
    // Only reads of A are held, so B finishes while the first choice is still waiting.
    EXPECT_EQ(second.outcome(driver), "success");
    gate.open();
    // The read of A now ends last. Its result must be dropped: neither A's rows nor a stale busy
    // flag may replace what B left.
    EXPECT_EQ(first.outcome(driver), cancelledText);
    EXPECT_EQ(workspace.localRoot(), b);
    EXPECT_EQ(namesOf(workspace.localRows()), std::vector<std::string>{"three.txt"});
    EXPECT_FALSE(workspace.localBusy());
}

TEST_F(ChoosingALocalFolder, AWithdrawnOrUnreadableChoiceChangesNothing) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(choose(workspace, a), "success");
    bool wanted = true;
    gate.close();
    testing::holdReadsOf(workspace, gate, b);
    // The callback reads the flag by reference, so its answer can change while the folder is being
    // read.
    LocalChoice withdrawn(workspace, b, [&] { return wanted; });
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    // Withdrawn after the read began, which shows that the caller is asked again before the result
    // is applied.
    wanted = false;
    gate.open();
    EXPECT_EQ(withdrawn.outcome(driver), cancelledText);

    std::filesystem::remove_all(b);
    // The failure goes to the caller as the outcome; the checks below show that it does not also
    // become the workspace's error.
    EXPECT_EQ(choose(workspace, b), TervalaneError::localIO(ENOENT).description());
    EXPECT_EQ(workspace.localRoot(), a);
    EXPECT_EQ(namesOf(workspace.localRows()), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_FALSE(workspace.localBusy());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(ChoosingALocalFolder, TheShownFolderKeepsWhatSurvivesAndAnotherStartsAfresh) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(choose(workspace, a), "success");
    workspace.setLocalSelection({idOf(workspace, "one.txt"), idOf(workspace, "two.txt")});
    // Kept from before the second read: the same id must still name one.txt after the folder has
    // been read again.
    const std::string kept = idOf(workspace, "one.txt");
    workspace.setFilter("txt");
    // The typed filter becomes the active one only after a delay, so wait for it before choosing
    // again.
    ASSERT_TRUE(driver.runUntil([&] { return workspace.activeFilter(Pane::local) == "txt"; }));

    // Two files are selected and one is gone, so choosing A again must cut the selection from two
    // ids to one and keep the filter.
    std::filesystem::remove(a + "/two.txt");
    ASSERT_EQ(choose(workspace, a), "success");
    EXPECT_EQ(workspace.localSelection(), std::set<std::string>{kept});
    EXPECT_EQ(workspace.activeFilter(Pane::local), "txt");
    EXPECT_EQ(namesOf(workspace.rows(Pane::local)), std::vector<std::string>{"one.txt"});

    ASSERT_EQ(choose(workspace, b), "success");
    // Ids and filter belonged to A. Both the active filter and the typed text must be cleared.
    EXPECT_TRUE(workspace.localSelection().empty());
    EXPECT_EQ(workspace.activeFilter(Pane::local), "");
    EXPECT_EQ(workspace.filter(), "");
}

TEST_F(ChoosingALocalFolder, RemembersTheRootOnlyWhileTheSettingIsOn) {
    WorkspaceModel& workspace = start();
    ASSERT_EQ(choose(workspace, link), "success");
    // The grant holds the real folder, which it proves at the next launch.
    ASSERT_TRUE(driver.runUntil([&] { return !storedGrant().empty(); }));
    EXPECT_EQ(grantedFolder(), a);

    workspace.setRememberFolder(false);
    ASSERT_TRUE(driver.runUntil([&] { return storedGrant().empty(); }));
    ASSERT_EQ(choose(workspace, b), "success");
    // A row that must not appear cannot be waited for, so let the pending work run out before
    // looking.
    driver.drain();
    EXPECT_EQ(storedGrant(), "");

    // Turning the setting on saves the root already in use, here B, without a new choice.
    workspace.setRememberFolder(true);
    ASSERT_TRUE(driver.runUntil([&] { return !storedGrant().empty(); }));
    EXPECT_EQ(grantedFolder(), b);
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(ChoosingALocalFolder, SwitchingRememberingOffForgetsTheGrantWithoutARoot) {
    WorkspaceModel& workspace = start();
    // Inserted behind the workspace's back and with no root chosen, so the row can only go if
    // switching off deletes it regardless of the current folder.
    rawDatabase()->insert(std::string(recordKind::grant), "localRoot", "{}");
    ASSERT_FALSE(storedGrant().empty());
    workspace.setRememberFolder(false);
    ASSERT_TRUE(driver.runUntil([&] { return storedGrant().empty(); }));
    EXPECT_EQ(workspace.localRoot(), std::nullopt);
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(ChoosingALocalFolder, AnUnsavedGrantLeavesTheFolderInUse) {
    WorkspaceModel& workspace = start();
    failGrantWrites();
    ASSERT_EQ(choose(workspace, a), "success");
    // The choice has already succeeded; the failed save is reported later and must not undo it.
    ASSERT_TRUE(driver.runUntil([&] { return workspace.error().has_value(); }));
    EXPECT_EQ(workspace.error(), unsavedGrantText);
    EXPECT_EQ(workspace.localRoot(), a);
    EXPECT_EQ(namesOf(workspace.localRows()), (std::vector<std::string>{"one.txt", "two.txt"}));

    // Switching the setting on again reports the store's own error.
    workspace.setError(std::nullopt);
    workspace.setRememberFolder(true);
    // The earlier error had to be cleared first, or this wait would end at once on the old text.
    ASSERT_TRUE(driver.runUntil([&] { return workspace.error().has_value(); }));
    EXPECT_NE(workspace.error(), unsavedGrantText);
    EXPECT_EQ(storedGrant(), "");
}

} // namespace
} // namespace tervalane
