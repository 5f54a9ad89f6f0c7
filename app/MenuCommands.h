#pragma once

#include "app/CommandState.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace halvex {
class HalvexService;
} // namespace halvex

namespace tervalane::app {

class SceneRouter;

// The commands of the menu bar, one set of actions for the whole
// application that every window's bar shows. Their enabling and titles are
// one function of the state (compute), applied again soon after any change
// of a workspace, the focus, the active window, a tab or a sheet, and at
// once before a menu opens; a disabled action's shortcut does nothing. Each
// command reads the state again when it fires, so one that no longer
// applies does nothing.
class MenuCommands final : public QObject {
    Q_OBJECT

public:
    // Where the window facts and the kit's facts come from: the widgets and
    // the kit unless a test gives its own.
    struct Sources {
        std::function<WindowFacts(WorkspaceWindow&)> windowFacts;
        std::function<KitFacts()> kitFacts;
    };

    // The menus of one window's bar, for the frame to add its own items.
    struct Menus {
        QMenu* file = nullptr;
        QMenu* edit = nullptr;
        QMenu* view = nullptr;
        QMenu* go = nullptr;
        QMenu* connection = nullptr;
        QMenu* transfers = nullptr;
        QMenu* help = nullptr;
    };

    MenuCommands(WorkspaceModel& root, halvex::HalvexService& kit, SceneRouter& scenes,
                 std::function<void()> quit, QObject* parent = nullptr);
    ~MenuCommands() override;

    // The seven menus into the bar, whose window owns them.
    Menus fill(QMenuBar& bar);
    // A bar for a window of its own (sites, log, …).
    void installBar(QWidget& window);
    // The commands' shortcuts in a window that shows no bar.
    void attach(QWidget& window);

    void setSources(Sources sources);
    // The state from the application now.
    CommandContext context() const;
    // Applies the state now; the zero-time timer calls it after changes.
    void revalidate();
    void scheduleRevalidate();
    const CommandState& state() const { return state_; }
    QAction* action(Command command) const { return actions_.at(command); }
    // Every action the bars show, the dynamic lists' rows aside.
    const std::vector<QAction*>& allActions() const { return all_; }

    // The three commands that several items share.
    void quickConnect();
    void openWorkspace(bool tab);
    void deleteSelection();

private:
    template <class Run>
    QAction* add(const QString& title, const QString& symbol, QList<QKeySequence> keys, Run run);
    template <class Run>
    QAction* add(Command command, const QString& title, const QString& symbol,
                 QList<QKeySequence> keys, Run run);
    // A browser action: runs only while the command's fresh test holds.
    template <class Run> auto onBrowser(Command command, Run run);
    void makeActions();
    void makeFileActions();
    void makeEditActions();
    void makeViewActions();
    void makeGoActions();
    void makeConnectionActions();
    void makeTransferActions();
    void makeHelpActions();
    void applyTitles();

    // Brings the target's window forward and runs the change on the target
    // determined again; without a window, on the root before opening main.
    void onTargetWindow(const std::function<void(WorkspaceModel&)>& change);
    void openAuxiliary(WorkspaceModel::AuxiliaryWindow kind);
    void editInPreferred();
    void editWith();
    void showWorkingCopies(QPointer<WorkspaceModel> workspace);
    void toggleShowHidden(bool checked);
    void focusedText(const char* slot, QAction* (FileTable::*tableAction)() const);

    void fillSavedPlaces(QMenu& menu);
    void fillRecents(QMenu& menu);
    void fillSessions(QMenu& menu, bool switching);
    void follow(WorkspaceModel* workspace);

    WorkspaceModel& root_;
    halvex::HalvexService& kit_;
    SceneRouter& scenes_;
    std::function<void()> quit_;
    Sources sources_;
    CommandState state_;
    QTimer pending_;
    std::map<Command, QAction*> actions_;
    std::vector<QAction*> all_;
    QAction* editIn_ = nullptr;
    QAction* update_ = nullptr;
    QAction* pause_ = nullptr;
    QAction* settings_ = nullptr;
    // Each bar's "Saved Local Places", enabled with the browser workspace.
    std::vector<QPointer<QMenu>> placeMenus_;
};

} // namespace tervalane::app
