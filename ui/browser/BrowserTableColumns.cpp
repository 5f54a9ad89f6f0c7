#include "kit/ui/HalvexSystemSymbols.h"
#include "platform/qt/EventLoop.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "workspace/WorkspaceDefaults.h"

#include <QHeaderView>
#include <QMenu>
#include <algorithm>

// The column layout of a browser table: applied from the user defaults when
// the table is made, saved after every change, and changed through the
// header's "Columns" menu.

namespace tervalane {

const char* BrowserTable::columnsKey() const {
    return pane_ == Pane::local ? localColumnsKey : remoteColumnsKey;
}

void BrowserTable::applyColumnLayout(const BrowserColumnLayout& layout) {
    QHeaderView& header = *table_->horizontalHeader();
    const bool wasArranging = arrangingColumns_;
    arrangingColumns_ = true;
    for (std::size_t position = 0; position < layout.order.size(); ++position) {
        const int from = header.visualIndex(layout.order[position]);
        if (from != static_cast<int>(position))
            header.moveSection(from, static_cast<int>(position));
    }
    for (std::size_t column = 0; column < browserColumns.size(); ++column) {
        header.resizeSection(static_cast<int>(column), layout.widths[column]);
        widths_[column] = layout.widths[column];
        header.setSectionHidden(static_cast<int>(column), layout.hidden[column]);
    }
    arrangingColumns_ = wasArranging;
}

BrowserColumnLayout BrowserTable::columnLayout() const {
    const QHeaderView& header = *table_->horizontalHeader();
    BrowserColumnLayout layout;
    for (int position = 0; position < header.count(); ++position)
        layout.order.push_back(header.logicalIndex(position));
    for (int column = 0; column < header.count(); ++column) {
        const bool hidden = header.isSectionHidden(column);
        layout.widths.push_back(hidden ? widths_[static_cast<std::size_t>(column)]
                                       : header.sectionSize(column));
        layout.hidden.push_back(hidden);
    }
    return layout;
}

void BrowserTable::holdMinimumWidth(int column, int width) {
    // The header has one minimum for all columns; Name and the repaired
    // Size and Modified need more.
    if (column < 0 || column >= static_cast<int>(browserColumns.size()))
        return;
    const int least = browserColumns[static_cast<std::size_t>(column)].repairedMinimum;
    if (width > 0 && width < least)
        table_->horizontalHeader()->resizeSection(column, least);
}

void BrowserTable::fitNameColumn() {
    // Only Name follows the table's width: it takes what the other shown
    // columns leave, never less than its minimum.
    QHeaderView& header = *table_->horizontalHeader();
    int others = 0;
    for (int column = 1; column < header.count(); ++column)
        if (!header.isSectionHidden(column))
            others += header.sectionSize(column);
    const int width =
        std::max(browserColumns[0].repairedMinimum, table_->viewport()->width() - others);
    // Derived from the others, so not a change of the layout to save.
    const bool wasArranging = arrangingColumns_;
    arrangingColumns_ = true;
    if (header.sectionSize(0) != width)
        header.resizeSection(0, width);
    arrangingColumns_ = wasArranging;
}

void BrowserTable::saveColumnsSoon() {
    if (arrangingColumns_ || saveScheduled_)
        return;
    // A drag resizes a column many times a second; one write per turn.
    saveScheduled_ = true;
    postTo(this, [this] {
        saveScheduled_ = false;
        workspace_.defaults().write(columnsKey(), columnLayout().encoded());
    });
}

void BrowserTable::fillColumnMenu() {
    QMenu& menu = *columnMenu_;
    menu.clear();
    const QHeaderView& header = *table_->horizontalHeader();
    for (std::size_t column = 0; column < browserColumns.size(); ++column) {
        const QString identifier = QString::fromLatin1(browserColumns[column].identifier);
        QAction* item = menu.addAction(halvex::HalvexSystemSymbols::glyphOrSymbol(
                                           QString::fromLatin1(browserColumns[column].symbol), 16),
                                       identifier);
        item->setData(identifier);
        item->setCheckable(true);
        item->setChecked(!header.isSectionHidden(static_cast<int>(column)));
        if (column == 0) {
            item->setEnabled(false);
            item->setToolTip(QStringLiteral("The Name column is always shown."));
        }
        connect(item, &QAction::triggered, this, [this, identifier] { toggleColumn(identifier); });
    }
    menu.addSeparator();
    QAction* reset = menu.addAction(
        halvex::HalvexSystemSymbols::glyphOrSymbol(QStringLiteral("arrow.counterclockwise"), 16),
        QStringLiteral("Reset Columns"));
    connect(reset, &QAction::triggered, this, [this] { resetColumns(); });
}

void BrowserTable::toggleColumn(const QString& identifier) {
    const std::optional<int> column = browserColumnIndex(identifier);
    if (!column || *column == 0)
        return;
    focusPane();
    QHeaderView& header = *table_->horizontalHeader();
    header.setSectionHidden(*column, !header.isSectionHidden(*column));
    for (QAction* item : columnMenu_->actions())
        if (item->data().toString() == identifier)
            item->setChecked(!header.isSectionHidden(*column));
    fitNameColumn();
    saveColumnsSoon();
}

void BrowserTable::resetColumns() {
    focusPane();
    // The sort order and the minimum widths stay as they are.
    applyColumnLayout(BrowserColumnLayout::defaults());
    fillColumnMenu();
    fitNameColumn();
    saveColumnsSoon();
}

void BrowserTable::popUpColumnMenu() {
    QHeaderView& header = *table_->horizontalHeader();
    const QPoint at(header.visibleRegion().boundingRect().left(), header.rect().bottom());
    columnMenu_->popup(header.mapToGlobal(at));
}

} // namespace tervalane
