#pragma once

#include <QToolBar>

class QAction;

namespace tervalane {

class MainWindowCommands;
class TervalaneSearchField;
class TransferToolbarButton;
class WorkspaceModel;

// The window's one toolbar: the navigation group (local browser, Connect,
// Sites) leading, the file actions (Upload, Download, Refresh) centred and
// the trailing group (inspector, transfers, filter field). It holds no
// state: update() sets every text and enabling from the model, and each
// action reads the model again when triggered.
class MainToolbar final : public QToolBar {
    Q_OBJECT

public:
    MainToolbar(WorkspaceModel& model, MainWindowCommands& commands, QWidget* parent = nullptr);

    void update();

    // By toolbar identifier: "localBrowser", "connect", "sites", "upload",
    // "download", "refresh", "inspector", "transfers", "search".
    QAction* item(const char* identifier) const;
    TervalaneSearchField& searchField() const { return *searchField_; }
    TransferToolbarButton& transfersButton() const { return *transfersButton_; }

    // Opens a fresh connect sheet unless one is already asked for; the
    // "Not Connected" view of the remote pane runs it too.
    void connectToServer();

private:
    QAction* addItem(const char* identifier, const char* symbol);
    void addFixedSpace();
    void addFlexibleSpace();

    WorkspaceModel& model_;
    MainWindowCommands& commands_;
    QAction* localBrowser_;
    QAction* connect_;
    QAction* sites_;
    QAction* upload_;
    QAction* download_;
    QAction* refresh_;
    QAction* inspector_;
    QAction* transfers_;
    TransferToolbarButton* transfersButton_;
    QAction* search_;
    TervalaneSearchField* searchField_;
};

} // namespace tervalane
