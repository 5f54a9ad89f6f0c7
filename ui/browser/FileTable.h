#pragma once

#include "workspace/PromisedSelection.h"

#include <QAction>
#include <QTableView>
#include <functional>
#include <optional>

class QMenu;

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

    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QAction* makeAction(const QString& title, void (FileTable::*perform)());

    QAction* copyAction_;
    QAction* pasteAction_;
    QAction* deleteAction_;
    QAction* renameAction_;
    QAction* columnsAction_;
};

} // namespace tervalane
