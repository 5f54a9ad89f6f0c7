#pragma once

#include "ui/main/MainWindow.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

class QComboBox;
class QFileDialog;
class QMessageBox;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace tervalane {

class ConnectionLogPresenter;
class ConnectionLogTableModel;
class TervalaneSearchField;
class UnavailableContentView;
class WorkspaceModel;

// The one "Connection Log" window over the root workspace: every window's
// connection events newest first, filtered by server and search text,
// copied or exported with servers named only "Site N", and cleared after a
// confirmation.
class ConnectionLogWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit ConnectionLogWindow(WorkspaceModel& root, QWidget* parent = nullptr);
    ~ConnectionLogWindow() override;

    // What the menu bar's Find item runs while this window is focused.
    WindowSearchCommand searchCommand();

    ConnectionLogPresenter& presenter() const { return *presenter_; }
    QTableView& table() const { return *table_; }
    // The clear confirmation, the export alert or the save dialog while shown.
    QDialog* presented() const { return dialog_; }

    // The toolbar commands.
    void copyEvents();
    void exportEvents();

private:
    void update();
    void showDialog(QDialog* dialog);

    ConnectionLogPresenter* presenter_;
    ConnectionLogTableModel* model_;
    QTableView* table_;
    QStackedWidget* overlays_;
    UnavailableContentView* noEvents_;
    UnavailableContentView* noMatches_;
    QComboBox* servers_;
    QToolButton* copy_;
    QToolButton* export_;
    QAction* clearLog_;
    TervalaneSearchField* search_;
    QPointer<QDialog> dialog_;
    bool updating_ = false;
};

} // namespace tervalane
