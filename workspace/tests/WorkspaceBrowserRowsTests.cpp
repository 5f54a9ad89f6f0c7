/*
 * Checks how a workspace turns the rows given to a pane into the rows it shows, through a filter,
 * the hidden-files setting and a sort. A typed text can be read back from filter() at once, but
 * reaches activeFilter() and the rows only after 150 ms without another text for that pane. Time
 * moves through wait(), which also drains the main thread, so a test can stop one millisecond
 * short of a delay. Selections shrink with the shown rows, and listing() keeps its revision until
 * a new sort is needed.
 */
#include "testing/ManualTimerSource.h"
#include "workspace/tests/FileRowTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <QObject>

namespace tervalane {
namespace {

using namespace std::chrono_literals;
using testing::serverRow;
using Pane = WorkspaceModel::Pane;
using Key = FileRowComparator::Key;

// Keeps the order of the rows, so an expectation on the result checks order as well as content. An
// id here is the row's name followed by "#".
std::vector<std::string> idsOf(const std::vector<FileRow>& rows) {
    std::vector<std::string> ids;
    for (const FileRow& row : rows)
        ids.push_back(row.id());
    return ids;
}

class WorkspaceBrowserRows : public testing::WorkspaceTest {
protected:
    WorkspaceBrowserRows() : workspace(start(timers)) {
        // Four of these five rows show at first, as .abc is hidden. rows() keeps the order given
        // here, while listing() sorts.
        workspace.setRemoteRows({serverRow("alpha"), serverRow("Beta"), serverRow("abc.txt"),
                                 serverRow(".abc"), serverRow("docs", EntryKind::directory)});
        workspace.setLocalRows({serverRow("local-a"), serverRow("local-b")});
        // Every applied filter text, as observers see it change.
        QObject::connect(&workspace, &WorkspaceModel::changed, [this] {
            const std::string now = workspace.activeFilter(Pane::remote);
            // A changed signal that leaves the remote filter as it was adds nothing, so applied
            // holds just the transitions, beginning with the empty text it is initialised with.
            if (applied.empty() || applied.back() != now)
                applied.push_back(now);
        });
    }

    void wait(std::chrono::milliseconds step) {
        timers.advance(step);
        driver.drain();
    }

    // Must stay declared before workspace: members are built in this order, and start(timers)
    // needs the timers ready.
    testing::ManualTimerSource timers;
    WorkspaceModel& workspace;
    std::vector<std::string> applied{""};
};

TEST_F(WorkspaceBrowserRows, OnlyTheTextLeftFor150MsIsAppliedOnce) {
    workspace.setFilter("a");
    EXPECT_EQ(workspace.filter(), "a");
    wait(50ms);
    workspace.setFilter("ab");
    wait(50ms);
    // Typed at 100 ms, "abc" is due at 250 ms; "a" and "ab" would have been due at 150 and 200 ms.
    // The next wait ends at 249 ms, with all four visible rows still shown.
    workspace.setFilter("abc");
    EXPECT_EQ(workspace.filter(), "abc");
    // The first two texts' delays end meanwhile: superseded, they change nothing.
    wait(149ms);
    EXPECT_EQ(workspace.activeFilter(Pane::remote), "");
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)).size(), 4u);
    wait(1ms);
    EXPECT_EQ(workspace.activeFilter(Pane::remote), "abc");
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)), std::vector<std::string>{"abc.txt#"});
    wait(1s);
    EXPECT_EQ(applied, (std::vector<std::string>{"", "abc"}));
}

TEST_F(WorkspaceBrowserRows, ATextTypedAndRestoredChangesNothing) {
    const std::vector<FileRowComparator> byName{{Key::name}};
    const Uuid revision = workspace.listing(Pane::remote, byName).revision;
    const std::vector<FileRow>* filtered = &workspace.rows(Pane::remote);
    workspace.setFilter("al");
    wait(100ms);
    // Restores the applied text 50 ms before "al" is due, so neither the filter nor the sorted
    // listing's revision may change.
    workspace.setFilter("");
    wait(1s);
    EXPECT_EQ(applied, std::vector<std::string>{""});
    EXPECT_EQ(&workspace.rows(Pane::remote), filtered);
    EXPECT_EQ(workspace.listing(Pane::remote, byName).revision, revision);
}

TEST_F(WorkspaceBrowserRows, AWaitingTextFiltersThePaneTypedIntoAndPanesStayApart) {
    workspace.setFilter("BET");
    // The focus moves while "BET" still waits for the remote pane. filter() now answers for the
    // local pane, and typing "-b" there must not replace the remote pane's waiting text.
    workspace.setFocusedPane(Pane::local);
    EXPECT_EQ(workspace.filter(), "");
    workspace.setFilter("-b");
    wait(150ms);
    EXPECT_EQ(workspace.activeFilter(Pane::remote), "BET");
    EXPECT_EQ(workspace.activeFilter(Pane::local), "-b");
    // Matching ignores case: "BET" finds Beta.
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)), std::vector<std::string>{"Beta#"});
    EXPECT_EQ(idsOf(workspace.rows(Pane::local)), std::vector<std::string>{"local-b#"});
    EXPECT_EQ(workspace.filter(), "-b");

    // A waiting text dropped by a folder change never arrives.
    workspace.setFocusedPane(Pane::remote);
    workspace.setFilter("docs");
    // Drops both the waiting "docs" and the applied "BET", but leaves the local pane's filter
    // alone.
    workspace.clearFilter(Pane::remote);
    wait(1s);
    EXPECT_EQ(workspace.activeFilter(Pane::remote), "");
    EXPECT_EQ(workspace.filter(), "");
    EXPECT_EQ(workspace.activeFilter(Pane::local), "-b");
}

TEST_F(WorkspaceBrowserRows, HiddenNamesStayHiddenAndHiddenSelectionsDoNotReturn) {
    workspace.setRemoteSelection({"alpha#", "Beta#", ".abc#"});
    workspace.setFilter("a");
    wait(150ms);
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)),
              (std::vector<std::string>{"alpha#", "Beta#", "abc.txt#"}));
    workspace.setFilter("ABC");
    wait(150ms);
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)), std::vector<std::string>{"abc.txt#"});
    // "ABC" hides alpha and Beta, so they leave the selection, and .abc was hidden all along.
    EXPECT_EQ(workspace.remoteSelection(), std::set<std::string>{});
    workspace.setRemoteSelection({"abc.txt#"});
    workspace.setShowHidden(true);
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)), (std::vector<std::string>{"abc.txt#", ".abc#"}));

    workspace.setRemoteSelection({"abc.txt#", ".abc#"});
    workspace.setFilter("txt");
    wait(150ms);
    EXPECT_EQ(workspace.remoteSelection(), std::set<std::string>{"abc.txt#"});
    // All five rows return, yet .abc stays unselected: "txt" had removed it from the selection,
    // and showing a row again does not select it.
    workspace.setFilter("");
    wait(150ms);
    EXPECT_EQ(idsOf(workspace.rows(Pane::remote)).size(), 5u);
    EXPECT_EQ(workspace.remoteSelection(), std::set<std::string>{"abc.txt#"});
}

TEST_F(WorkspaceBrowserRows, TurningHiddenFilesOffTrimsBothSelections) {
    workspace.setShowHidden(true);
    workspace.setLocalRows({serverRow(".profile"), serverRow("notes")});
    // ".profile" without "#" is no row's id. It must be gone at the end along with ".profile#",
    // which is hidden.
    workspace.setLocalSelection({".profile", "notes#", ".profile#"});
    workspace.setRemoteSelection({".abc#"});
    workspace.setShowHidden(false);
    EXPECT_EQ(workspace.localSelection(), std::set<std::string>{"notes#"});
    EXPECT_EQ(workspace.remoteSelection(), std::set<std::string>{});
    workspace.setShowHidden(true);
    EXPECT_EQ(workspace.remoteSelection(), std::set<std::string>{});
    EXPECT_EQ(idsOf(workspace.rows(Pane::local)),
              (std::vector<std::string>{".profile#", "notes#"}));
}

TEST_F(WorkspaceBrowserRows, TheRevisionChangesOnlyWithANewSort) {
    const std::vector<FileRowComparator> byName{{Key::name}};
    const std::vector<FileRowComparator> bySize{{Key::sizeSortKey}};
    const WorkspaceModel::ListingCache& first = workspace.listing(Pane::remote, byName);
    // Folders come first, then names by character code: "B" sorts before "a", and "abc.txt" before
    // "alpha".
    EXPECT_EQ(idsOf(first.rows),
              (std::vector<std::string>{"docs#", "Beta#", "abc.txt#", "alpha#"}));
    // Copied, because first is only a reference to the cached listing that later calls work on.
    const Uuid byNameRevision = first.revision;
    EXPECT_EQ(workspace.listing(Pane::remote, byName).revision, byNameRevision);

    struct Step {
        const char* what;
        std::function<void()> change;
        const std::vector<FileRowComparator>& order;
    };
    // The steps build on each other, so their order matters: folders-first stays off from the
    // second step on, and the filter "a" is still applied after the last.
    const Step steps[] = {
        {"another order", [] {}, bySize},
        {"flipped FoldersFirst", [&] { workspace.setFoldersFirst(false); }, bySize},
        {"back to the first order", [] {}, byName},
        {"the same rows listed again", [&] { workspace.setRemoteRows(workspace.remoteRows()); },
         byName},
        {"a new applied filter",
         [&] {
             workspace.setFilter("a");
             wait(150ms);
         },
         byName},
    };
    Uuid previous = byNameRevision;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Uuid revision = workspace.listing(Pane::remote, step.order).revision;
        // Compared with the step just before, not with all earlier ones. Even listing equal rows
        // again counts as a new sort, while a repeated request without a change keeps its
        // revision.
        EXPECT_NE(revision, previous);
        EXPECT_EQ(workspace.listing(Pane::remote, step.order).revision, revision);
        previous = revision;
    }
    EXPECT_EQ(idsOf(workspace.listing(Pane::remote, byName).rows),
              (std::vector<std::string>{"Beta#", "abc.txt#", "alpha#"}));
    // The other pane kept its sort.
    const Uuid local = workspace.listing(Pane::local, byName).revision;
    workspace.setRemoteRows({});
    EXPECT_EQ(workspace.listing(Pane::local, byName).revision, local);
}

TEST_F(WorkspaceBrowserRows, AGoneWorkspaceIgnoresItsWaitingFilter) {
    workspace.setFilter("a");
    // Destroys the workspace while "a" still waits. The fixture's workspace reference is dangling
    // from here on, so only the timers may be used.
    root.reset();
    wait(1s);
    EXPECT_EQ(timers.waiting(), 0u);
}

} // namespace
} // namespace tervalane
