#pragma once

#include "workspace/FileRowComparator.h"
#include "workspace/WorkspaceModel.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QMimeData;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace tervalane {

class BrowserContextMenu;
class BrowserPathControl;
class BrowserTable;
class MainWindowCommands;
class UnavailableContentView;

// One side of a workspace window: header, path bar, the pane's table with
// its empty states, and the item-count footer. It holds nothing of its own;
// update() shows the workspace's state for the window's sort order.
class BrowserPane final : public QWidget {
    Q_OBJECT

public:
    using Pane = WorkspaceModel::Pane;

    BrowserPane(WorkspaceModel& model, Pane pane, MainWindowCommands& commands,
                QWidget* parent = nullptr);
    ~BrowserPane() override;

    // The window's Connect action, for the "Not Connected" view.
    std::function<void()> connectAction;
    // A header click: the window keeps the sort order and updates again.
    std::function<void(std::vector<FileRowComparator>)> sortingChanged;

    void update(const std::vector<FileRowComparator>& sort);

    // The drop of one folder on the empty local pane; true when taken. The
    // folder is opened on a later turn, if the pane still wants one.
    bool receiveLocalFolderDrop(const QMimeData& data);

    Pane pane() const { return pane_; }
    BrowserTable& table() const { return *table_; }
    BrowserPathControl* pathControl() const { return pathControl_; }
    // Shown only for a connected remote pane.
    QLabel& badge() const { return *badge_; }
    bool badgeShown() const { return !badgeBox_->isHidden(); }
    QProgressBar& busyIndicator() const { return *busy_; }
    QLabel& footer() const { return *footer_; }
    // The empty state shown over the table, none while rows show.
    QWidget* shownOverlay() const;
    // Whether the shown empty state takes clicks and drops itself, rather
    // than leaving them to the table under it.
    bool overlayTakesClicks() const;
    QLabel& pathPlaceholder() const { return *placeholder_; }
    // The path control menu's "Copy Path": the folder shown, as text.
    void copyPath();

private:
    QWidget* makeHeader();
    QWidget* makePathBar();
    QWidget* makeTableArea();

    WorkspaceModel& model_;
    const Pane pane_;
    MainWindowCommands& commands_;
    BrowserTable* table_ = nullptr;
    std::unique_ptr<BrowserContextMenu> contextMenu_;
    QWidget* badgeBox_ = nullptr;
    QLabel* badgeIcon_ = nullptr;
    // The protocol's name; its "symbol" property names the lock shown.
    QLabel* badge_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QAction* chooseFolder_ = nullptr;
    QAction* goToFolder_ = nullptr;
    // Each navigation button with its direction.
    std::vector<std::pair<QToolButton*, int>> navigation_;
    QLabel* placeholder_ = nullptr;
    BrowserPathControl* pathControl_ = nullptr;
    QStackedWidget* overlays_ = nullptr;
    UnavailableContentView* noLocalFolder_ = nullptr;
    UnavailableContentView* notConnected_ = nullptr;
    UnavailableContentView* noResults_ = nullptr;
    UnavailableContentView* noItems_ = nullptr;
    QWidget* footerBar_ = nullptr;
    QWidget* footerLine_ = nullptr;
    QLabel* footer_ = nullptr;
};

} // namespace tervalane
