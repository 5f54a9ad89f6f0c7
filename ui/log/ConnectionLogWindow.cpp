/*
 * Builds the log window's toolbar, table and placeholders and keeps them in step with the
 * presenter. A widget's signal calls a setter on the presenter, the presenter's changed signal
 * runs update(), and update() copies rows, server choices, button states and placeholder back into
 * the widgets. Filters therefore live in the presenter, not here. Requests to confirm a clear or
 * to report a failed export are presenter state too, which update() turns into dialogs.
 * showDialog() records each dialog in dialog_, and while that is set no other one is opened.
 */
#include "ui/log/ConnectionLogWindow.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/log/ConnectionLogPresenter.h"
#include "ui/log/ConnectionLogTableModel.h"
#include "ui/main/TervalaneSearchField.h"
#include "ui/main/UnavailableContentView.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

using Column = ConnectionLogTableModel::Column;

// Host names are shortened in the middle, so both the start and the port
// stay readable; codes take digits of one width.
class LogCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills the option from the index, so it has to come first; changes made before
    // it would be overwritten.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == Column::server)
            option->textElideMode = Qt::ElideMiddle;
        if (index.column() == Column::code) {
            QFont font = option->font;
            font.setStyleHint(QFont::Monospace);
            // Only the families are taken from the system's fixed font, so size and weight stay
            // those of the table. The style hint above guides the fallback when none of the
            // families matches.
            font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
            option->font = font;
        }
    }
};

// The button has no parent yet; the toolbar takes ownership when the button is added to it. With
// the icon-only style the label is not drawn, but it still names the button for assistive tools.
QToolButton* iconButton(const QString& objectName, const QString& label, const QString& symbol,
                        const QString& toolTip) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(halvex::HalvexSystemSymbols::glyphOrSymbol(symbol, 16));
    button->setText(label);
    button->setAccessibleName(label);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

// The presenter is declared before the model in the class, so it exists when the model's name
// lookup captures it. Both are children of this window. The widgets made here without a parent get
// one when they join the toolbar, a layout or the stack.
ConnectionLogWindow::ConnectionLogWindow(WorkspaceModel& root, QWidget* parent)
    : QMainWindow(parent), presenter_(new ConnectionLogPresenter(root, this)),
      model_(new ConnectionLogTableModel(
          [presenter = presenter_](std::int64_t site) { return presenter->siteName(site); }, this)),
      table_(new QTableView), overlays_(new QStackedWidget),
      noEvents_(new UnavailableContentView(
          QStringLiteral("No Connection Events"), QStringLiteral("list.bullet.rectangle"),
          QStringLiteral("Connection and transfer activity will appear here."))),
      noMatches_(new UnavailableContentView(
          QStringLiteral("No Matching Events"), QStringLiteral("magnifyingglass"),
          QStringLiteral("Try a different server or search term."),
          QStringLiteral("Clear Filters"))),
      servers_(new QComboBox),
      copy_(iconButton(QStringLiteral("copy-events"), QStringLiteral("Copy Visible Events"),
                       QStringLiteral("doc.on.doc"),
                       QStringLiteral("Copy visible events with server names removed"))),
      export_(iconButton(QStringLiteral("export-events"), QStringLiteral("Export Visible Events…"),
                         QStringLiteral("square.and.arrow.up"),
                         QStringLiteral("Export visible events with server names removed"))),
      search_(new TervalaneSearchField(
          {QStringLiteral("Filter Events"), QStringLiteral("Filter events"), {}, 0})) {
    setObjectName(QStringLiteral("log"));
    setWindowTitle(QStringLiteral("Connection Log"));
    resize(760, 400);

    auto* toolbar = new QToolBar(QStringLiteral("Connection Log"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Hiding this action keeps the toolbar out of the main window's context menu, where a user
    // could otherwise switch it off.
    toolbar->toggleViewAction()->setVisible(false);
    servers_->setObjectName(QStringLiteral("server-filter"));
    servers_->setAccessibleName(QStringLiteral("Server"));
    servers_->setToolTip(QStringLiteral("Server"));
    servers_->setMinimumWidth(105);
    servers_->setMaximumWidth(180);
    // The width hint follows the 14 characters set below and not the entries, so refilling the box
    // in update() does not resize it when a long host name arrives.
    servers_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    servers_->setMinimumContentsLength(14);
    toolbar->addWidget(servers_);
    toolbar->addWidget(copy_);
    toolbar->addWidget(export_);
    auto* actions = iconButton(QStringLiteral("log-actions"), QStringLiteral("Log Actions"),
                               QStringLiteral("ellipsis.circle"), QStringLiteral("Log Actions"));
    actions->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actions);
    clearLog_ = menu->addAction(QStringLiteral("Clear Log…"));
    actions->setMenu(menu);
    toolbar->addWidget(actions);
    search_->setObjectName(QStringLiteral("event-search"));
    search_->setMinimumWidth(100);
    search_->setMaximumWidth(180);
    toolbar->addWidget(search_);
    addToolBar(toolbar);

    // The header has sections only once a model is set, and the modes and widths per column below
    // need those sections to exist.
    table_->setModel(model_);
    // A view does not take ownership of its delegate, so the table is passed as its parent to have
    // it deleted.
    table_->setItemDelegate(new LogCellDelegate(table_));
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->verticalHeader()->hide();
    QHeaderView& header = *table_->horizontalHeader();
    header.setSectionsClickable(false);
    header.setStretchLastSection(false);
    header.setMinimumSectionSize(64);
    header.setSectionResizeMode(QHeaderView::Interactive);
    // Comes after the call for the whole header, which would otherwise set this column back to
    // Interactive.
    header.setSectionResizeMode(Column::event, QHeaderView::Stretch);
    // The four widths add up to 100 + 170 + 90 + 78 = 438. At the content's minimum width of 560
    // that leaves roughly 122 for the stretched Event column.
    header.resizeSection(Column::time, 100);
    header.resizeSection(Column::server, 170);
    header.resizeSection(Column::protocol, 90);
    header.resizeSection(Column::code, 78);

    auto* content = new QWidget;
    content->setMinimumSize(560, 240);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // The layout sits on the viewport, so a placeholder covers the area of the rows and leaves the
    // column header free. The stretches above and below centre it.
    auto* overlayLayout = new QVBoxLayout(table_->viewport());
    overlayLayout->addStretch(1);
    // Page 0 is blank; update() selects it when neither message applies.
    overlays_->addWidget(new QWidget);
    overlays_->addWidget(noEvents_);
    overlays_->addWidget(noMatches_);
    overlayLayout->addWidget(overlays_);
    overlayLayout->addStretch(1);
    setCentralWidget(content);

    // The activated signal comes from a user's choice and not from clear() or setCurrentIndex(),
    // so refilling the box in update() cannot change the filter. The item data is the site number,
    // with 0 for all servers.
    connect(servers_, &QComboBox::activated, this,
            [this](int index) { presenter_->setSite(servers_->itemData(index).toLongLong()); });
    connect(copy_, &QToolButton::clicked, this, &ConnectionLogWindow::copyEvents);
    connect(export_, &QToolButton::clicked, this, &ConnectionLogWindow::exportEvents);
    // Nothing is cleared here. The flag makes update() open the confirmation, whose answer
    // decides.
    connect(clearLog_, &QAction::triggered, this, [this] { presenter_->setConfirmClear(true); });
    connect(noMatches_->button(), &QPushButton::clicked, this,
            [this] { presenter_->clearFilters(); });
    search_->writeText = [this](const QString& text) {
        presenter_->setQuery(text);
    };

    // A shortcut works only once its action belongs to a widget, hence addAction() below. With the
    // window context it fires whichever child has the focus.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] { searchCommand().focus(); });
    addAction(find);

    connect(presenter_, &ConnectionLogPresenter::changed, this, &ConnectionLogWindow::update);
    // Events logged before the window was made raise no signal for it, so the first fill is done
    // by hand.
    update();
}

// The presenter is a child and is deleted by the base class, after this class's members are gone.
// Without the disconnect, a late changed signal could run update() on a partly destroyed window.
ConnectionLogWindow::~ConnectionLogWindow() {
    disconnect(presenter_, nullptr, this, nullptr);
}

// The returned command may be kept longer than the window. It captures a guarded pointer to the
// presenter and not the window, so running it later does nothing.
WindowSearchCommand ConnectionLogWindow::searchCommand() {
    return {QStringLiteral("Filter Events…"), [presenter = QPointer(presenter_)] {
                if (presenter)
                    presenter->requestSearchFocus();
            }};
}

// Redraws everything instead of tracking what changed, so it can follow any change of the
// presenter. The rows are fetched once, so the table and the buttons describe the same list.
void ConnectionLogWindow::update() {
    if (updating_)
        return;
    // Reset only at the very end; an early return added in between would block every later update.
    updating_ = true;
    const std::vector<ConnectionEvent> rows = presenter_->rows();
    model_->setRows(rows);
    table_->setAlternatingRowColors(!rows.empty());

    const auto choices = presenter_->serverChoices();
    servers_->clear();
    for (const auto& choice : choices)
        servers_->addItem(choice.title, QVariant::fromValue<qlonglong>(choice.site));
    // Clearing the box lost the selection, so it is found again by site number, wrapped as the
    // same type as the item data. A site that is no longer listed gives -1, which becomes 0, the
    // "All Servers" entry.
    servers_->setCurrentIndex(
        std::max(servers_->findData(QVariant::fromValue<qlonglong>(presenter_->site())), 0));

    copy_->setEnabled(!rows.empty());
    export_->setEnabled(!rows.empty() && !presenter_->exporting());
    clearLog_->setEnabled(presenter_->canClear());
    // Handing the query back lets a change made outside the field, such as Clear Filters, reach
    // it.
    search_->update({QStringLiteral("Filter Events"), QStringLiteral("Filter events"),
                     presenter_->query(), presenter_->searchFocus()});

    switch (presenter_->placeholder()) {
    case ConnectionLogPresenter::Placeholder::none:
        overlays_->setCurrentIndex(0);
        // A visible stack would lie over the rows and take their mouse input.
        overlays_->hide();
        break;
    case ConnectionLogPresenter::Placeholder::noEvents:
        overlays_->setCurrentWidget(noEvents_);
        overlays_->show();
        break;
    case ConnectionLogPresenter::Placeholder::noMatches:
        overlays_->setCurrentWidget(noMatches_);
        overlays_->show();
        break;
    }

    // While a dialog is open, the other request stays set in the presenter until a later update()
    // finds dialog_ empty. If both are waiting, the confirmation goes first.
    if (presenter_->confirmClear() && !dialog_) {
        auto* confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Connection Log"),
                                        QStringLiteral("Clear the connection log?"),
                                        QMessageBox::NoButton, this);
        QPushButton* clear =
            confirm->addButton(QStringLiteral("Clear Log"), QMessageBox::DestructiveRole);
        confirm->addButton(QMessageBox::Cancel);
        // Return then cancels, so the log is not lost to a stray key press.
        confirm->setDefaultButton(QMessageBox::Cancel);
        // Escape ends up in the else branch as well. The flag has to be reset there, or the next
        // update() would ask again.
        connect(confirm, &QMessageBox::finished, this, [this, confirm, clear] {
            if (confirm->clickedButton() == clear)
                presenter_->clearLog();
            else
                presenter_->setConfirmClear(false);
        });
        showDialog(confirm);
    } else if (presenter_->exportError() && !dialog_) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn’t Export Log"),
                                      *presenter_->exportError(), QMessageBox::Ok, this);
        alert->setInformativeText({});
        // Keeps the line breaks of the message and shows characters such as "<" as written, where
        // the default would guess whether the text is markup.
        alert->setTextFormat(Qt::PlainText);
        // Without this the same alert would open again on the next update().
        connect(alert, &QMessageBox::finished, this, [this] { presenter_->clearExportError(); });
        showDialog(alert);
    }
    updating_ = false;
}

// Returns at once, because open() does not wait; callers connect to the dialog's signals
// beforehand. The dialog deletes itself after closing, which empties the guarded dialog_ and makes
// room for the next one.
void ConnectionLogWindow::showDialog(QDialog* dialog) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    dialog->open();
}

// Checks again what the button's state already shows, since this is public and can be called
// without the button.
void ConnectionLogWindow::copyEvents() {
    if (!presenter_->canCopy())
        return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(presenter_->copiedText());
}

void ConnectionLogWindow::exportEvents() {
    // Not while an export writes or another surface is on the window.
    if (presenter_->exporting() || dialog_ || !presenter_->canExport())
        return;
    // Taken before the chooser opens, so the file holds the rows shown at the time of the request
    // even if events arrive or the filter changes meanwhile.
    std::vector<ConnectionEvent> rows = presenter_->rows();
    auto* chooser = new QFileDialog(this, QStringLiteral("Export Visible Events"));
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setFileMode(QFileDialog::AnyFile);
    chooser->setNameFilter(QStringLiteral("Plain text (*.txt)"));
    // A name typed without an ending gets this one: "log" becomes "log.txt".
    chooser->setDefaultSuffix(QStringLiteral("txt"));
    chooser->selectFile(QStringLiteral("Tervalane-connection-log.txt"));
    connect(chooser, &QFileDialog::fileSelected, this,
            [this, rows = std::move(rows)](const QString& file) {
                // Closed or hidden meanwhile: nothing is written.
                if (!isVisible() || file.isEmpty())
                    return;
                // Converts the name to the bytes the file system uses. A failure comes back later
                // through exportError(), which update() shows.
                presenter_->exportEvents(QFile::encodeName(file).toStdString(), rows);
            });
    showDialog(chooser);
}

} // namespace tervalane
