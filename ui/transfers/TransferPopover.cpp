/*
 * Builds the popover's widgets once, in the constructor, and later changes just their text, icons,
 * visibility and height, apart from the queue menu, which is filled again at each opening. The
 * presenter decides what appears: a filter click goes to it, it rebuilds its rows, and its changed
 * signal runs refresh, which copies the result into the widgets. The show and hide events switch
 * the presenter on and off, so a closed popover costs no rebuilds. Pause and menu commands take
 * another path, through the queue control functions straight to the workspace model.
 */
#include "ui/transfers/TransferPopover.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/transfers/TransferListView.h"
#include "ui/transfers/TransferQueueControls.h"
#include "ui/transfers/TransferRowSymbols.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "workspace/WorkspaceModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

// Margin on all four sides. The filter row takes it off twice, 390 - 2 * 14 = 362, and the
// layout's margins bring the window back to 390.
constexpr int padding = 14;
// Left to right order of the segments. Each value, as an int, is also its button's id in filters_.
constexpr TransferFilter filterCases[] = {TransferFilter::all, TransferFilter::active,
                                          TransferFilter::issues};

// Plain text keeps Qt from reading markup into the words. The label comes without a parent; the
// layout it is added to gives it one, and with it an owner.
QLabel* wrappingLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton* headerButton(const char* accessibleName) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(QString::fromUtf8(accessibleName));
    return button;
}

QLabel* symbolLabel(const char* symbol, int size) {
    auto* label = new QLabel;
    label->setPixmap(
        halvex::HalvexSystemSymbols::icon(QString::fromLatin1(symbol)).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// Qt::Popup makes a window that closes itself on a click outside, so no code here sees every
// closing except hideEvent. The presenter is built before the body runs, which lets the list and
// the connections below use it.
TransferPopover::TransferPopover(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent, Qt::Popup), model_(model), presenter_(model) {
    setObjectName(QStringLiteral("transfersPopover"));
    setAccessibleName(QStringLiteral("Transfers"));
    // A click on the toolbar button while open only closes the popover.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(12);
    // The window follows the layout's size hint, so showing or hiding a section in refresh grows
    // or shrinks the popover without a resize call.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Transfers"));
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() + 1);
    title->setFont(headline);
    header->addWidget(title);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("transfers.summary"));
    summary_->setTextFormat(Qt::PlainText);
    QFont caption = summary_->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    summary_->setFont(caption);
    summary_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(summary_);
    headerRow->addLayout(header);
    headerRow->addStretch(1);
    pause_ = headerButton("Pause Queue");
    pause_->setObjectName(QStringLiteral("transfers.pause"));
    // The button's enabled state dates from the last refresh, so the click asks the model again
    // before it toggles.
    connect(pause_, &QToolButton::clicked, this, [this] { togglePauseIfEnabled(model_); });
    headerRow->addWidget(pause_, 0, Qt::AlignTop);
    auto* actions = headerButton("Transfer actions");
    actions->setObjectName(QStringLiteral("transfers.actions"));
    actions->setIcon(transferRowSymbol(QStringLiteral("ellipsis.circle"), 14,
                                       palette().color(QPalette::WindowText), devicePixelRatioF()));
    // The menu opens on the press itself, and the style sheet below removes the small arrow Qt
    // would draw beside the icon.
    actions->setPopupMode(QToolButton::InstantPopup);
    actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    queueMenu_ = new QMenu(actions);
    queueMenu_->setAccessibleName(QStringLiteral("Transfer actions"));
    // Filling at this moment makes the items match the queue as the menu opens, whatever refresh
    // last saw.
    connect(queueMenu_, &QMenu::aboutToShow, this, &TransferPopover::fillQueueMenu);
    actions->setMenu(queueMenu_);
    headerRow->addWidget(actions, 0, Qt::AlignTop);
    layout->addLayout(headerRow);

    offline_ = new QWidget;
    auto* offlineRow = new QHBoxLayout(offline_);
    offlineRow->setContentsMargins(0, 0, 0, 0);
    offlineRow->addWidget(symbolLabel("wifi.slash", 16), 0, Qt::AlignTop);
    offlineRow->addWidget(
        wrappingLabel(QStringLiteral("Offline. Queued transfers will wait for a connection. Check "
                                     "All for paused items and Issues for errors.")),
        1);
    layout->addWidget(offline_);

    auto* filterRow = new QWidget;
    // The widest child fixes the popover's width: the layout sizes it.
    filterRow->setFixedWidth(fixedWidth - 2 * padding);
    filterRow->setAccessibleName(QStringLiteral("Filter transfers"));
    auto* segments = new QHBoxLayout(filterRow);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    filters_ = new QButtonGroup(filterRow);
    filters_->setObjectName(QStringLiteral("Filter transfers"));
    // Checking one segment unchecks the others, so refresh needs to check just the current one.
    filters_->setExclusive(true);
    for (TransferFilter filter : filterCases) {
        auto* segment = new QPushButton(QString::fromUtf8(rawValue(filter)));
        segment->setCheckable(true);
        // Tab still reaches the segments, but a click leaves the keyboard focus where it was.
        segment->setFocusPolicy(Qt::TabFocus);
        filters_->addButton(segment, int(filter));
        segments->addWidget(segment, 1);
    }
    // idClicked comes from a user's click and not from setChecked, so refresh can check a segment
    // without calling setFilter again.
    connect(filters_, &QButtonGroup::idClicked, this,
            [this](int id) { presenter_.setFilter(TransferFilter(id)); });
    layout->addWidget(filterRow);

    preparing_ = new QWidget;
    auto* preparingRow = new QVBoxLayout(preparing_);
    preparingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumHeight(6);
    preparingRow->addWidget(new QLabel(QStringLiteral("Preparing transfers…")));
    preparingRow->addWidget(spinner);
    layout->addWidget(preparing_);

    empty_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(symbolLabel("arrow.up.arrow.down", 32), 0, Qt::AlignHCenter);
    emptyTitle_ = new QLabel;
    emptyTitle_->setFont(headline);
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyTitle_);
    emptyDescription_ = wrappingLabel(QString());
    emptyDescription_->setAlignment(Qt::AlignHCenter);
    emptyDescription_->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(emptyDescription_);
    layout->addWidget(empty_);

    list_ = new TransferListView(model_, presenter_);
    list_->setObjectName(QStringLiteral("queue.table"));
    list_->setAccessibleName(QStringLiteral("Transfers"));
    // A permanent bar keeps the rows at one width whether or not they overflow the list's height.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height, so scrolling goes by pixels; the position saved across a reset is
    // therefore a pixel offset.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    list_->setMouseTracking(true);
    layout->addWidget(list_);

    TransferListModel& rows = presenter_.list();
    // A reset invalidates the view's indexes, so the current row is remembered by its transfer's
    // id. If it stood at row 3 and comes back at row 1, rowOf still finds it.
    connect(&rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = list_->currentIndex();
        // Cleared first, so that with no current row an id from an earlier reset is not brought
        // back.
        currentBeforeReset_.reset();
        if (current.isValid())
            currentBeforeReset_ = presenter_.list().entries()[current.row()]->id;
        scrollBeforeReset_ = list_->verticalScrollBar()->value();
    });
    connect(&rows, &QAbstractItemModel::modelReset, this, [this] {
        if (currentBeforeReset_) {
            // A negative row means the transfer has left the list, for example through the filter;
            // no row is then made current here.
            const int row = presenter_.list().rowOf(*currentBeforeReset_);
            if (row >= 0)
                list_->selectionModel()->setCurrentIndex(presenter_.list().index(row),
                                                         QItemSelectionModel::SelectCurrent);
        }
        // Comes last because making a row current can scroll the view to it. The scroll bar clamps
        // the value if the list is now shorter.
        list_->verticalScrollBar()->setValue(scrollBeforeReset_);
    });
    connect(&presenter_, &TransferPopoverPresenter::changed, this, &TransferPopover::refresh);
    // Sets each section's visibility before the first showing; a section left visible would add to
    // the window's size.
    refresh();
}

// Never null for the three filters, since the constructor adds a button under each one's number.
QAbstractButton* TransferPopover::filterButton(TransferFilter filter) const {
    return filters_->button(int(filter));
}

void TransferPopover::fillQueueMenu() {
    // Also deletes the previous actions, as the menu is their parent, and their connections go
    // with them.
    queueMenu_->clear();
    const QueueControls controls = queueControls(model_);
    // The handlers hold the workspace weakly and the command by value: the items they come from
    // are gone once this method returns.
    QPointer<WorkspaceModel> workspace(&model_);
    for (const QueueControlItem& item : controls.items) {
        if (item.command == QueueCommand::clearFinished)
            queueMenu_->addSeparator();
        auto* action = new QAction(queueMenu_);
        TervalaneMenuLabel{item.title, item.symbol}.applyTo(*action);
        action->setEnabled(item.enabled);
        const QueueCommand command = item.command;
        connect(action, &QAction::triggered, this, [workspace, command] {
            if (workspace)
                performQueueCommand(*workspace, command);
        });
        queueMenu_->addAction(action);
    }
}

// Draws on two moments: the presenter's values are those of its last rebuild, while the queue
// controls are read from the model now. The pause button can thus be newer than the summary beside
// it.
void TransferPopover::refresh() {
    summary_->setText(QString::fromStdString(presenter_.counts().summary));
    const QueueControls controls = queueControls(model_);
    pause_->setIcon(halvex::HalvexSystemSymbols::icon(controls.pauseSymbol));
    pause_->setAccessibleName(controls.pauseAccessibleName);
    pause_->setToolTip(controls.pauseHelp);
    pause_->setEnabled(controls.pauseEnabled);
    offline_->setVisible(presenter_.showsOfflineNotice());
    filterButton(presenter_.filter())->setChecked(true);
    preparing_->setVisible(presenter_.showsPreparingIndicator());
    const auto empty = presenter_.emptyState();
    empty_->setVisible(empty.has_value());
    if (empty) {
        emptyTitle_->setText(empty->title);
        emptyDescription_->setText(empty->description);
    }
    const bool rows = presenter_.list().rowCount() > 0;
    list_->setVisible(rows);
    // The height is set just when there are rows; a hidden list keeps its old one, which the
    // layout ignores.
    if (rows)
        list_->setFixedHeight(presenter_.listHeight());
}

// Switching the presenter on rebuilds at once and so runs refresh before this returns, which has
// the content ready for the first paint. A second show event changes nothing, as setShown ignores
// a repeated value.
void TransferPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    presenter_.setShown(true);
}

// The presenter goes off first, so a model change raised by clearing showTransfers starts no
// rebuild. The test skips the call when clearing showTransfers was what hid the popover.
void TransferPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    presenter_.setShown(false);
    if (model_.showTransfers())
        model_.setShowTransfers(false);
}

void TransferPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Closing leads to hideEvent, which clears showTransfers, so nothing more is needed here.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tervalane
