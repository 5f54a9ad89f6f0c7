/*
 * Shows one pane's file listing in a table and turns what the user does there into calls on the
 * workspace and the file operations. The constructor builds the table first and installs the
 * closures second, because they read the selection model that the build creates. Listings come in
 * through update(), which applies the style, ends a rename if the plan says so, replaces the rows
 * and then pushes the selection. Going the other way, userSelectionChanged() writes the chosen ids
 * to the workspace and applySort() hands a comparator to sortingChanged; the rows are not sorted
 * here. updating_ keeps the first direction from setting off the second.
 */
#include "ui/browser/BrowserTable.h"

#include "platform/qt/EventLoop.h"
#include "ui/browser/BrowserUpdatePlan.h"
#include "ui/browser/FileCellDelegate.h"
#include "ui/browser/FileTable.h"
#include "ui/browser/FileTableModel.h"
#include "workspace/WorkspaceDefaults.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace tervalane {

namespace {

// The row height follows from the text size alone, so update() can compare it with the header's
// current height to spot a change: size 13 gives 22.
int rowHeightFor(std::int64_t textSize) {
    return static_cast<int>(textSize) + 9;
}

} // namespace

BrowserTable::BrowserTable(WorkspaceModel& model, Pane pane, BrowserFileOperations& operations,
                           QWidget* parent)
    : QWidget(parent), workspace_(model), pane_(pane), operations_(operations),
      table_(new FileTable(this)), model_(new FileTableModel(this)),
      delegate_(new FileCellDelegate(this)),
      columnMenu_(new QMenu(QStringLiteral("Columns"), this)),
      localBrowserWasVisible_(model.showLocalBrowser()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // Must come before installClosures(): the table has no selection model until setModel() has
    // run.
    makeTable();
    installClosures();
    // The first sort order is the header's, "Name" ascending, whatever the
    // pane held before; handed over once the caller has wired sortingChanged.
    postTo(this, [this] { applySort(); });
}

BrowserTable::~BrowserTable() {
    // The rename's editor goes with the table; nothing may be committed then.
    rename_.reset();
    // Children are deleted after this object's members; the table goes now,
    // so whatever it reports on its way out still finds them.
    delete table_;
}

// Settings go in before the signals are connected, so restoring the sort indicator and the columns
// neither reports a sort nor schedules a save.
void BrowserTable::makeTable() {
    model_->setTextSize(static_cast<int>(workspace_.browserTextSize()));
    // Remembered so that update() can tell later whether the date style has changed.
    lastRelativeDates_ = workspace_.relativeDates();
    model_->setRelativeDates(lastRelativeDates_);
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->setAlternatingRowColors(false);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setIconSize(QSize(16, 16));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own clicks and keys start no editor; a rename comes through beginRename().
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // One fixed height for every row: nothing is measured per row, so a
    // listing of 100,000 rows lays out at once.
    QHeaderView* rowsHeader = table_->verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered before the default size is set, as the style's own minimum could otherwise hold rows
    // above the height asked for.
    rowsHeader->setMinimumSectionSize(1);
    rowsHeader->setDefaultSectionSize(rowHeightFor(workspace_.browserTextSize()));

    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(55);
    header->setSortIndicatorShown(true);
    // Set before sortIndicatorChanged is connected; the constructor posts the first applySort()
    // itself.
    header->setSortIndicator(0, Qt::AscendingOrder);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    arrangingColumns_ = true;
    for (std::size_t column = 0; column < browserColumns.size(); ++column)
        header->resizeSection(static_cast<int>(column), browserColumns[column].defaultWidth);
    // applyColumnLayout() writes widths_ by index, so the vector needs one entry per column before
    // that call.
    widths_ = BrowserColumnLayout::defaults().widths;
    applyColumnLayout(BrowserColumnLayout::decoded(workspace_.defaults().object(columnsKey())));
    arrangingColumns_ = false;

    // Hiding a column reports width 0, which is not recorded, so widths_ keeps the width to save
    // for it. A width under the column's minimum comes through twice: with a minimum of 120, a
    // drag to 80 records 80, then holdMinimumWidth() resizes to 120 and the nested signal records
    // 120. That second width is no longer too small, so the recursion ends there.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (width > 0 && column >= 0 && column < static_cast<int>(widths_.size()))
            widths_[static_cast<std::size_t>(column)] = width;
        holdMinimumWidth(column, width);
        saveColumnsSoon();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] { saveColumnsSoon(); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (!updating_)
            applySort();
    });
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
        columnMenu_->popup(table_->horizontalHeader()->mapToGlobal(at));
    });
    // The connection belongs to the selection model that setModel() made. Giving the table another
    // model later would replace it and leave this slot silent.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { userSelectionChanged(); });
    connect(table_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { open(index.row()); });
    // An editor may still report after its rename has ended or another has begun; comparing it
    // with renameField_ drops such late reports. No name means the rename is cancelled.
    connect(delegate_, &FileCellDelegate::renameCancelled, this, [this](QWidget* editor) {
        if (editor == renameField_)
            finishRename(std::nullopt, true);
    });
    connect(delegate_, &FileCellDelegate::renameCommitted, this,
            [this](QWidget* editor, const QString& name, bool refocus) {
                if (editor == renameField_)
                    finishRename(name, refocus);
            });

    // QMenu hides its actions' tool tips by default, and the disabled Name entry explains itself
    // through one.
    columnMenu_->setToolTipsVisible(true);
    // Refilled at each opening so the check marks match the header. The fill below gives
    // columnMenu() its entries before the first opening.
    connect(columnMenu_, &QMenu::aboutToShow, this, [this] { fillColumnMenu(); });
    fillColumnMenu();

    const bool local = pane_ == Pane::local;
    table_->setObjectName(local ? QStringLiteral("workspace.local.table")
                                : QStringLiteral("workspace.remote.table"));
    table_->setAccessibleName(local ? QStringLiteral("Local files")
                                    : QStringLiteral("Remote files"));
}

void BrowserTable::installClosures() {
    // The closures hold the table weakly: a table outliving this object
    // (never in practice: it is a child) finds them doing nothing.
    QPointer<BrowserTable> self(this);
    FileTable& table = *table_;
    table.dragData = [self](const std::vector<int>& rows) {
        return self ? self->dragData(rows) : nullptr;
    };
    table.dragStarted = [self](const std::vector<int>& rows) {
        if (self)
            self->dragStarted(rows);
    };
    // The answer is a folder's row, −1 for the pane's own directory, or nothing to refuse the
    // drop.
    table.validateDrop = [self](const QDropEvent& event, std::optional<int> proposed) {
        return self ? self->validateDrop(event, proposed) : std::nullopt;
    };
    table.acceptDrop = [self](const QDropEvent& event, int row) {
        return self && self->acceptDrop(event, row);
    };
    table.focus = [self] {
        if (self)
            self->focusPane();
    };
    table.attachedToWindow = [self] {
        if (self)
            self->scheduleRequestedFocus();
    };
    table.canCopySelection = [self] {
        return self && self->canCopy(self->selectedRows());
    };
    table.copySelection = [self] {
        return self && self->copy();
    };
    table.canPasteSelection = [self] {
        return self && self->operations_.canPaste(self->pane_);
    };
    table.pasteSelection = [self] {
        return self && self->operations_.paste(self->pane_);
    };
    table.quickLook = [self] {
        if (self)
            self->preview();
    };
    table.returnSelection = [self] {
        if (!self || self->table_->selectionModel()->selectedRows().size() != 1)
            return;
        // A server file cannot be opened in place; Return renames it.
        if (self->pane_ == Pane::remote)
            self->beginRename();
        else
            self->open(self->table_->selectionModel()->selectedRows().front().row());
    };
    // Renaming follows the rule for deleting: exactly one selected row, and one that canDelete()
    // accepts for this pane.
    table.canRenameSelection = [self] {
        if (!self)
            return false;
        const std::optional<FileRow> row = self->singleSelectedRow();
        return row && self->operations_.canDelete({*row}, self->pane_);
    };
    table.renameSelection = [self] {
        if (self)
            self->beginRename();
    };
    table.openSelection = [self] {
        if (self && self->table_->selectionModel()->selectedRows().size() == 1)
            self->open(self->table_->selectionModel()->selectedRows().front().row());
    };
    table.enterFolder = [self] {
        if (!self)
            return;
        // front() is read only after singleSelectedRow() has found exactly one selected row, so
        // the list is not empty there.
        const QModelIndexList selected = self->table_->selectionModel()->selectedRows();
        if (const std::optional<FileRow> row = self->singleSelectedRow();
            row && row->kind() == EntryKind::directory)
            self->open(selected.front().row());
    };
    table.goToParent = [self] {
        if (self)
            self->workspace_.navigate(self->pane_, 0);
    };
    table.deleteSelection = [self] {
        if (self)
            self->deleteSelectedRows();
    };
    table.canDeleteSelection = [self] {
        return self && self->operations_.canDelete(self->selectedRows(), self->pane_);
    };
    // contextMenu is looked up at each call, so the owner may set it after the table is made.
    table.buildMenu = [self](int row) -> QMenu* {
        return self && self->contextMenu ? self->contextMenu(row) : nullptr;
    };
    table.hasColumnMenu = [self] {
        return self != nullptr;
    };
    table.showColumns = [self] {
        if (self)
            self->popUpColumnMenu();
    };
    table.widthChanged = [self] {
        if (self)
            self->fitNameColumn();
    };
    // Comes last so that the closures above are in place when the actions are refreshed.
    table.refreshActions();
}

void BrowserTable::update(const Inputs& inputs) {
    FileTable& table = *table_;
    // An empty listing gets no stripes, whatever the setting says.
    table.setAlternatingRowColors(workspace_.showRowColors() && !inputs.rows.empty());

    const int wantedHeight = rowHeightFor(workspace_.browserTextSize());
    BrowserUpdateFacts facts;
    facts.rowHeight = table.verticalHeader()->defaultSectionSize();
    facts.wantedRowHeight = wantedHeight;
    facts.lastRelativeDates = lastRelativeDates_;
    facts.relativeDates = workspace_.relativeDates();
    facts.renaming = table.isRenaming;
    facts.lastRevision = model_->revision();
    facts.revision = inputs.revision;
    facts.lastSelection = &lastSelection_;
    facts.selection = &inputs.selected;
    // Comparing two whole listings is costly, so it is passed as a function for the plan to call
    // if it needs the answer. The facts hold pointers to both selections, which stay alive through
    // this call.
    const BrowserUpdatePlan plan =
        planBrowserUpdate(facts, [&] { return inputs.rows != model_->rows(); });

    if (plan.applyRowHeight) {
        table.verticalHeader()->setDefaultSectionSize(wantedHeight);
        // Recorded even when the repaint is put off; the row reload below then hands the style to
        // the model.
        lastRelativeDates_ = workspace_.relativeDates();
        if (plan.reloadForStyle) {
            model_->setTextSize(static_cast<int>(workspace_.browserTextSize()));
            model_->setRelativeDates(lastRelativeDates_);
            // With no rows the last index would be row −1, which is invalid. With three rows the
            // range ends at row 2.
            if (!model_->rows().empty())
                emit model_->dataChanged(
                    model_->index(0, 0),
                    model_->index(model_->rowCount() - 1, model_->columnCount() - 1));
        }
    }

    followHiddenLocalPane();
    // Ends the rename before its row can be replaced below; no name is passed and the focus is not
    // restored.
    if (plan.cancelRename)
        finishRename(std::nullopt, false);

    // Replacing rows and selecting them again both change the selection. Without this flag
    // userSelectionChanged() would take that for the user's choice, move the focused pane and
    // write the selection back to the workspace.
    updating_ = true;
    if (plan.pushSelection) {
        if (plan.reloadRows) {
            // The style may have waited for the rename that just ended.
            model_->setTextSize(static_cast<int>(workspace_.browserTextSize()));
            model_->setRelativeDates(lastRelativeDates_);
            model_->setRows(inputs.rows, inputs.revision);
        }
        // Follows setRows(), since the ids are looked up in the model's current rows.
        pushSelection(inputs.selected);
        // Keeps the ids as asked for, including those with no row in the listing, for the next
        // plan to compare.
        lastSelection_ = inputs.selected;
    }
    scheduleRequestedFocus();
    table.refreshActions();
    updating_ = false;
}

// Ids without a row are passed over, and an empty set clears the selection.
void BrowserTable::pushSelection(const std::set<std::string>& selected) {
    // Runs of neighbouring rows become one range each: selecting 100,000
    // rows one by one would make as many ranges.
    QItemSelection wanted;
    const std::vector<FileRow>& rows = model_->rows();
    // selectedRows() reports a row only when all its columns are selected, so each range reaches
    // the last column.
    const int lastColumn = model_->columnCount() - 1;
    int runStart = -1;
    // Goes one step past the last row, where chosen is false, to close a run that reaches the end.
    // With rows 1, 2 and 4 of five chosen, the ranges are 1–2 and 4–4; the second closes at step
    // 5.
    for (int row = 0; row <= static_cast<int>(rows.size()); ++row) {
        const bool chosen = row < static_cast<int>(rows.size()) &&
                            selected.contains(rows[static_cast<std::size_t>(row)].id());
        if (chosen && runStart < 0)
            runStart = row;
        if (!chosen && runStart >= 0) {
            wanted.append(QItemSelectionRange(model_->index(runStart, 0),
                                              model_->index(row - 1, lastColumn)));
            runStart = -1;
        }
    }
    QItemSelectionModel& selection = *table_->selectionModel();
    std::vector<int> current;
    for (const QModelIndex& index : selection.selectedRows())
        current.push_back(index.row());
    // Qt does not promise row order, while target is built in ascending order; the comparison
    // below needs both alike.
    std::sort(current.begin(), current.end());
    std::vector<int> target;
    for (const QItemSelectionRange& range : wanted)
        for (int row = range.top(); row <= range.bottom(); ++row)
            target.push_back(row);
    // When the same rows are already selected the table is left alone, so a selection the user
    // just made is not rebuilt on its way back through update().
    if (current != target)
        selection.select(wanted, QItemSelectionModel::ClearAndSelect);
}

// Sends the whole selection as ids, not the difference Qt reports, because ids stay valid when
// sorting moves the rows.
void BrowserTable::userSelectionChanged() {
    if (updating_)
        return;
    focusPane();
    std::set<std::string> ids;
    for (const FileRow& row : selectedRows())
        ids.insert(row.id());
    if (pane_ == Pane::local)
        workspace_.setLocalSelection(std::move(ids));
    else
        workspace_.setRemoteSelection(std::move(ids));
    table_->refreshActions();
}

void BrowserTable::applySort() {
    const QHeaderView& header = *table_->horizontalHeader();
    // This is the logical column, so it still names the same column after the user has dragged the
    // headers into another order.
    const int section = header.sortIndicatorSection();
    using Key = FileRowComparator::Key;
    // Indexed by logical column, so the order here must match the model's columns. A descending
    // indicator on section 2 gives dateSortKey in reverse.
    static constexpr Key keys[] = {Key::name,          Key::sizeSortKey, Key::dateSortKey,
                                   Key::kindText,      Key::ownerText,   Key::groupText,
                                   Key::permissionText};
    FileRowComparator comparator;
    // A header without a valid indicator section falls back to the name.
    comparator.key =
        section >= 0 && section < static_cast<int>(std::size(keys)) ? keys[section] : Key::name;
    comparator.order = header.sortIndicatorOrder() == Qt::AscendingOrder
                           ? FileRowComparator::Order::forward
                           : FileRowComparator::Order::reverse;
    comparator.comparison = FileRowComparator::Comparison::natural;
    if (sortingChanged)
        sortingChanged({comparator});
}

// Tells the workspace which pane is active; Qt's keyboard focus is not touched here.
void BrowserTable::focusPane() {
    if (workspace_.focusedPane() != pane_)
        workspace_.setFocusedPane(pane_);
}

// Returns copies in row order, whatever order the user clicked in: choosing row 5 and then row 2
// gives 2, 5. The copies stay usable if the listing is replaced afterwards.
std::vector<FileRow> BrowserTable::selectedRows() const {
    std::vector<int> indexes;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        indexes.push_back(index.row());
    std::sort(indexes.begin(), indexes.end());
    std::vector<FileRow> rows;
    const std::vector<FileRow>& shown = model_->rows();
    for (const int index : indexes)
        if (index >= 0 && index < static_cast<int>(shown.size()))
            rows.push_back(shown[static_cast<std::size_t>(index)]);
    return rows;
}

// Empty for no selection as well as for several rows, so callers need no count of their own.
std::optional<FileRow> BrowserTable::singleSelectedRow() const {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return std::nullopt;
    const int index = selected.front().row();
    if (index < 0 || index >= static_cast<int>(model_->rows().size()))
        return std::nullopt;
    return model_->rows()[static_cast<std::size_t>(index)];
}

// An invalid model index has row −1 and stops at the range check.
void BrowserTable::open(int index) {
    if (index < 0 || index >= static_cast<int>(model_->rows().size()))
        return;
    // A copy: taking the focus may push new rows.
    const FileRow row = model_->rows()[static_cast<std::size_t>(index)];
    // Asked before the focus moves, so a row that cannot be opened leaves the active pane as it
    // was.
    if (!workspace_.canOpen(row, pane_))
        return;
    focusPane();
    workspace_.open(row, pane_);
}

void BrowserTable::preview() {
    if (const std::optional<FileRow> row = singleSelectedRow())
        workspace_.preview(*row, pane_);
}

void BrowserTable::deleteSelectedRows() {
    // Read once: the rows that were checked are the ones handed to requestDeletion(), even if
    // taking the focus changes the listing.
    const std::vector<FileRow> rows = selectedRows();
    if (!operations_.canDelete(rows, pane_))
        return;
    focusPane();
    operations_.requestDeletion(rows, pane_);
}

// One unsuitable row refuses the whole selection, so nothing is copied in part. 100,000 rows pass
// and 100,001 do not.
bool BrowserTable::canCopy(const std::vector<FileRow>& rows) const {
    if (rows.empty() || rows.size() > 100'000)
        return false;
    const auto fileOrFolder = [](EntryKind kind) {
        return kind == EntryKind::file || kind == EntryKind::directory;
    };
    // Server rows need a live connection and are judged by their remote entry's kind, not the
    // row's own.
    if (pane_ == Pane::remote)
        return workspace_.connection() &&
               std::all_of(rows.begin(), rows.end(), [&](const FileRow& row) {
                   return row.remoteEntry && fileOrFolder(row.remoteEntry->kind());
               });
    // Local rows need an open root, and each must carry both its URL and its identity.
    return workspace_.localRoot() && std::all_of(rows.begin(), rows.end(), [&](const FileRow& row) {
               return fileOrFolder(row.kind()) && row.localURL && row.identity;
           });
}

// Checks again by itself, since menus can call it without asking canCopy(). False means the rows
// were refused or the copy did not succeed.
bool BrowserTable::copy() {
    const std::vector<FileRow> rows = selectedRows();
    return canCopy(rows) && operations_.copy(rows, pane_);
}

} // namespace tervalane
