#pragma once

#include "platform/Uuid.h"
#include "ui/browser/BrowserColumns.h"
#include "ui/browser/BrowserFileOperations.h"
#include "workspace/FileRow.h"
#include "workspace/FileRowComparator.h"
#include "workspace/WorkspaceModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDropEvent;
class QLineEdit;
class QMenu;
class QMimeData;

namespace tervalane {

class FileCellDelegate;
class FileTable;
class FileTableModel;

// One browser pane: its FileTable over a FileTableModel, and everything the
// table's closures do. The main window owns the pane's sort order and hands
// the workspace's sorted listing in through update(); the table writes back
// only what the user chose: the selection (into the workspace) and a header
// click (through sortingChanged).
//
// The table holds no widget state the workspace lacks, except the column
// layout, which it keeps in the user defaults under the pane's key.
// Main thread only.
class BrowserTable final : public QWidget {
    Q_OBJECT

public:
    using Pane = WorkspaceModel::Pane;

    // What one update brings: the sorted rows and their revision (rows are
    // copied only when the revision is new), the selected ids, and the
    // pending focus request's id, which is never read: its change is only a
    // reason for an update, and every update looks at the pending request.
    struct Inputs {
        const std::vector<FileRow>& rows;
        Uuid revision;
        std::set<std::string> selected;
        std::optional<Uuid> focusRequest;
    };

    BrowserTable(WorkspaceModel& model, Pane pane,
                 BrowserFileOperations& operations = BrowserFileOperations::unavailable(),
                 QWidget* parent = nullptr);
    ~BrowserTable() override;

    // The update pass: pushes new inputs into the table.
    void update(const Inputs& inputs);

    // A header click (and, once after the table is made, its initial "Name"
    // ascending) as the pane's new sort order.
    std::function<void(std::vector<FileRowComparator>)> sortingChanged;
    // The context menu of a row (−1: below the rows); none shows nothing.
    std::function<QMenu*(int row)> contextMenu;

    Pane pane() const { return pane_; }
    // The file commands and clipboard the table's own keys use.
    BrowserFileOperations& operations() const { return operations_; }
    FileTable& table() const { return *table_; }
    FileTableModel& tableModel() const { return *model_; }
    // The header's column menu, titled "Columns".
    QMenu& columnMenu() const { return *columnMenu_; }
    bool renaming() const { return rename_.has_value(); }
    // The rename's line edit while one is open.
    QLineEdit* renameField() const;

    // The column menu's commands.
    void toggleColumn(const QString& identifier);
    void resetColumns();
    BrowserColumnLayout columnLayout() const;

    // Table closures, also reached from the menus.
    void beginRename();
    void open(int row);
    void preview();
    void deleteSelectedRows();
    bool canCopy(const std::vector<FileRow>& rows) const;
    bool copy();
    // The selected rows in row order, and the one selected row.
    std::vector<FileRow> selectedRows() const;
    std::optional<FileRow> singleSelectedRow() const;

private:
    void makeTable();
    void installClosures();
    void focusPane();
    void userSelectionChanged();
    void applySort();
    void pushSelection(const std::set<std::string>& selected);

    // Columns (BrowserTableColumns.cpp)
    void applyColumnLayout(const BrowserColumnLayout& layout);
    void holdMinimumWidth(int column, int width);
    void fitNameColumn();
    void saveColumnsSoon();
    void fillColumnMenu();
    void popUpColumnMenu();
    const char* columnsKey() const;

    // Rename (BrowserTableRename.cpp)
    void finishRename(std::optional<QString> newName, bool restoreFocus);

    // Drags and drops (BrowserTableDrags.cpp), the table's closures
    QMimeData* dragData(const std::vector<int>& rows);
    void dragStarted(const std::vector<int>& rows);
    std::optional<int> validateDrop(const QDropEvent& event, std::optional<int> proposed);
    bool acceptDrop(const QDropEvent& event, int row);
    // The folder row a drop on row goes into, none for any other row.
    std::optional<FileRow> dropTarget(int row) const;

    // Focus (BrowserTableFocus.cpp)
    void scheduleRequestedFocus();
    void completeFocus(Uuid id);
    bool tableTakesFocus() const;
    void followHiddenLocalPane();

    WorkspaceModel& workspace_;
    const Pane pane_;
    BrowserFileOperations& operations_;
    FileTable* table_;
    FileTableModel* model_;
    FileCellDelegate* delegate_;
    QMenu* columnMenu_;

    bool updating_ = false;
    std::set<std::string> lastSelection_;
    bool localBrowserWasVisible_;
    std::optional<Uuid> scheduledFocusRequest_;
    std::optional<BrowserRename> rename_;
    QPointer<QLineEdit> renameField_;
    bool lastRelativeDates_ = false;
    // While the table itself moves or sizes columns: nothing to save.
    bool arrangingColumns_ = false;
    bool saveScheduled_ = false;
    // Each column's last width while shown: the header reads 0 for a hidden one.
    std::vector<int> widths_;
};

} // namespace tervalane
