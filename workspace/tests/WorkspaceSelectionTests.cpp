/*
 * Feeds fixed rows to a root workspace and checks which of them count as focused or inspected, and
 * when a selection opens the inspector. Rows, filter and selection go in through setters, and the
 * answers are read back as ids. The filter acts only once the manual timers have moved on. The
 * last test leaves the rows aside and checks that a focus request does not keep its window or the
 * previous responder alive.
 */
#include "testing/ManualTimerSource.h"
#include "workspace/tests/FileRowTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

namespace tervalane {
namespace {

using namespace std::chrono_literals;
using testing::serverRow;
using Pane = WorkspaceModel::Pane;

// Keeps the order of the rows, so a comparison also checks table order.
std::vector<std::string> idsOf(const std::vector<FileRow>& rows) {
    std::vector<std::string> ids;
    for (const FileRow& row : rows)
        ids.push_back(row.id());
    return ids;
}

class WorkspaceSelection : public testing::WorkspaceTest {
protected:
    WorkspaceSelection() : workspace(start(timers)) {
        workspace.setRemoteRows({serverRow("zeta"), serverRow("alpha"), serverRow(".hidden")});
        workspace.setLocalRows({serverRow("mine")});
    }

    // Declared before `workspace`, whose initialiser hands it to start().
    testing::ManualTimerSource timers;
    WorkspaceModel& workspace;
};

TEST_F(WorkspaceSelection, InspectedRowsAreTheShownSelectedOnesInTableOrder) {
    struct Case {
        const char* what;
        std::set<std::string> selected;
        const char* filter;
        std::optional<std::string> focused;
        std::vector<std::string> inspected;
    };
    // Two rows come back as zeta#, alpha#, the order given to setRemoteRows, although the std::set
    // of selected ids iterates alpha# first. A hidden name beside a shown one inspects one row yet
    // focuses none, so the focused row is not simply the only inspected one.
    const Case cases[] = {
        {"nothing selected", {}, "", std::nullopt, {}},
        {"one row", {"alpha#"}, "", "alpha#", {"alpha#"}},
        {"two rows", {"alpha#", "zeta#"}, "", std::nullopt, {"zeta#", "alpha#"}},
        {"a hidden name", {".hidden#"}, "", std::nullopt, {}},
        {"a hidden name beside a shown one", {".hidden#", "zeta#"}, "", std::nullopt, {"zeta#"}},
        {"a selected row the filter hides", {"alpha#"}, "zet", std::nullopt, {}},
        {"an id no row has", {"gone#"}, "", std::nullopt, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        workspace.setFilter(test.filter);
        // The filter takes effect after a delay, so the clock has to pass it and the event loop
        // has to run before the selection is set.
        timers.advance(150ms);
        driver.drain();
        // Set after the filter, so its trim cannot hide what is asked here.
        workspace.setRemoteSelection(test.selected);
        const std::optional<FileRow> focused = workspace.focusedRow();
        EXPECT_EQ(focused ? std::optional(focused->id()) : std::nullopt, test.focused);
        EXPECT_EQ(idsOf(workspace.inspectedRows()), test.inspected);
    }
    // Only the focused pane counts.
    workspace.setRemoteSelection({"alpha#"});
    // alpha# stays selected in the server pane, so getting mine# alone shows that the two
    // selections are not merged.
    workspace.setLocalSelection({"mine#"});
    workspace.setFocusedPane(Pane::local);
    EXPECT_EQ(workspace.focusedRow()->id(), "mine#");
    EXPECT_EQ(idsOf(workspace.inspectedRows()), std::vector<std::string>{"mine#"});
}

TEST_F(WorkspaceSelection, OnlyASelectionInTheFocusedPaneOpensTheInspector) {
    workspace.setLocalSelection({"mine#"});
    workspace.selectionDidChange(Pane::local);
    EXPECT_FALSE(workspace.showInspector());

    WorkspaceModel& child = workspace.registerChild();
    child.setRemoteRows(workspace.remoteRows());
    child.setRemoteSelection({"zeta#"});
    // The switch is set on the root but decides for the child: the same selection leaves the
    // inspector closed while it is off and opens it once it is on.
    workspace.setAutoShowInspector(false);
    child.selectionDidChange(Pane::remote);
    EXPECT_FALSE(child.showInspector());
    workspace.setAutoShowInspector(true);
    child.selectionDidChange(Pane::remote);
    EXPECT_TRUE(child.showInspector());

    // An empty selection does not close an open inspector, nor does it open one that was closed.
    child.setRemoteSelection({});
    child.selectionDidChange(Pane::remote);
    EXPECT_TRUE(child.showInspector());
    child.setShowInspector(false);
    child.selectionDidChange(Pane::remote);
    EXPECT_FALSE(child.showInspector());
}

TEST_F(WorkspaceSelection, ADisconnectedWorkspaceSaysSo) {
    EXPECT_EQ(workspace.connectionSummary(), "Not Connected");
}

// A window whose focus owner the test chooses.
class FocusedWindow final : public WorkspaceWindow {
public:
    bool isVisible() const override { return true; }
    bool isKey() const override { return true; }
    bool hasAttachedSheet() const override { return false; }
    bool appModalWindowOpen() const override { return false; }
    QObject* focusOwner() const override { return owner; }
    QObject* owner = nullptr;
};

TEST_F(WorkspaceSelection, AFocusRequestRemembersWhatHadTheFocusWeakly) {
    auto window = std::make_unique<FocusedWindow>();
    auto searchField = std::make_unique<QObject>();
    window->owner = searchField.get();
    // Two requests for the same pane and window still differ by id, so a repeated request can be
    // told from the first.
    auto request =
        std::make_shared<const WorkspaceModel::BrowserFocusRequest>(Pane::local, window.get());
    const auto other =
        std::make_shared<const WorkspaceModel::BrowserFocusRequest>(Pane::local, window.get());
    EXPECT_NE(request->id(), other->id());
    EXPECT_EQ(request->pane(), Pane::local);
    EXPECT_EQ(request->window(), window.get());
    EXPECT_EQ(request->previousResponder(), searchField.get());
    workspace.setBrowserFocusRequest(request);
    EXPECT_EQ(workspace.browserFocusRequest(), request);

    // The request outlives both objects and must then answer null instead of a stale pointer.
    searchField.reset();
    window.reset();
    EXPECT_EQ(request->previousResponder(), nullptr);
    EXPECT_EQ(request->window(), nullptr);
}

} // namespace
} // namespace tervalane
