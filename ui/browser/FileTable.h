#pragma once

#include "workspace/PromisedSelection.h"

#include <QAction>
#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;

namespace tervalane {

// The table of one browser pane. It holds no data and decides nothing: keys,
// menu actions, the context menu and focus changes go to the closures its
// BrowserTable installs, and a closure left empty makes its key or action do
// nothing (a Bool one answers false).
class FileTable final : public QTableView {
    Q_OBJECT

public:
    explicit FileTable(QWidget* parent = nullptr);

    // The context menu for a row, −1 for the space below the rows; the
    // caller shows it and it deletes itself once closed.
    std::function<QMenu*(int row)> buildMenu;
    std::function<void()> returnSelection;
    std::function<void()> renameSelection;
    std::function<bool()> canRenameSelection;
    std::function<void()> deleteSelection;
    std::function<bool()> canDeleteSelection;
    std::function<void()> quickLook;
    std::function<void()> openSelection;
    std::function<void()> enterFolder;
    std::function<void()> goToParent;
    // The table took the keyboard focus.
    std::function<void()> focus;
    // The table was shown in its window.
    std::function<void()> attachedToWindow;
    std::function<bool()> canCopySelection;
    std::function<bool()> canPasteSelection;
    std::function<bool()> copySelection;
    std::function<bool()> pasteSelection;
    // Opens the header's column menu.
    std::function<void()> showColumns;
    std::function<bool()> hasColumnMenu;
    // The viewport's width changed.
    std::function<void()> widthChanged;
    // Drags out: the data of the rows about to be dragged (ascending; none
    // starts no drag), then the start and end of the drag.
    std::function<QMimeData*(const std::vector<int>& rows)> dragData;
    std::function<void(const std::vector<int>& rows)> dragStarted;
    // Drops in: where a drop over proposed (the row under the point when the
    // point is on it) would go, −1 for the pane itself, none when refused;
    // and taking it there.
    std::function<std::optional<int>(const QDropEvent& event, std::optional<int> proposed)>
        validateDrop;
    std::function<bool(const QDropEvent& event, int row)> acceptDrop;

    // Set while an inline rename is open.
    bool isRenaming = false;
    // The remote rows being dragged out of this table; none for local rows.
    std::optional<PromisedSelection> dragSelection;
    // A cell editor is open (the rename's, or any other).
    bool editsCell() const { return state() == QAbstractItemView::EditingState; }

    // The commands a menu bar shows: Copy (Ctrl+C), Paste (Ctrl+V), Delete,
    // Rename (F2) and Columns. Their shortcuts work while the table has the
    // focus; refreshActions() sets their enabling, which each one checks
    // again when triggered.
    QAction* copyAction() const { return copyAction_; }
    QAction* pasteAction() const { return pasteAction_; }
    QAction* deleteAction() const { return deleteAction_; }
    QAction* renameAction() const { return renameAction_; }
    QAction* columnsAction() const { return columnsAction_; }
    void refreshActions();

    void copyFiles();
    void pasteFiles();
    void deleteFiles();
    void renameBrowserSelection();
    void showBrowserColumns();

    // Drags the rows (ascending) out through Qt's drag loop, which returns
    // once the drag has ended; the selected rows when the user drags.
    void beginDrag(const std::vector<int>& rows);

    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* makeAction(const QString& title, void (FileTable::*perform)());
    // The row a drop at point is on, none between rows or below them.
    std::optional<int> rowOn(const QPoint& point) const;
    // Validates the drag at its point; accepted as a copy or ignored.
    std::optional<int> judge(QDropEvent& event);

    QAction* copyAction_;
    QAction* pasteAction_;
    QAction* deleteAction_;
    QAction* renameAction_;
    QAction* columnsAction_;
};

} // namespace tervalane
