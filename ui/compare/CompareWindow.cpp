/*
 * Builds the folder comparison window and keeps it in step with a CompareWindowModel it owns. User
 * input goes to the model through small handlers; each changed signal from the model runs
 * update(), which rewrites the labels, boxes and buttons and picks either the table or a status
 * view. update() ends in present(), which opens the confirmation or error box the model's flags
 * ask for. Showing the window starts a comparison and hiding it cancels one. The widgets mirror
 * the model's state, so a new control needs both a handler and a line in update().
 */
#include "ui/compare/CompareWindow.h"

#include "ui/compare/CompareActionDelegate.h"
#include "ui/compare/CompareTableModel.h"
#include "ui/compare/CompareWindowModel.h"
#include "ui/main/UnavailableContentView.h"
#include "workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace tervalane {

namespace {

using Status = CompareWindowModel::Status;

QString text(std::string_view raw) {
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Adds a row to the stack, which takes ownership of the layout; callers only fill it.
QHBoxLayout* bar(QVBoxLayout* stack, int horizontal, int top, int bottom) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(horizontal, top, horizontal, bottom);
    stack->addLayout(row);
    return row;
}

// One side of the header: the title with its symbol over the path.
QLabel* location(QHBoxLayout* header, QWidget* parent, QStyle::StandardPixmap symbol,
                 QLabel*& title) {
    auto* side = new QVBoxLayout;
    side->setSpacing(3);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(symbol).pixmap(16, 16));
    title = new QLabel(parent);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    heading->addWidget(icon);
    heading->addWidget(title, 1);
    side->addLayout(heading);
    auto* path = new QLabel(parent);
    // Shown literally, so a folder name that looks like markup is not rendered as rich text.
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setForegroundRole(QPalette::PlaceholderText);
    // An explicit minimum replaces the one derived from the text, so a long path does not stop the
    // window from narrowing.
    path->setMinimumWidth(80);
    side->addWidget(path);
    header->addLayout(side, 1);
    return path;
}

// The path on one line, truncated in the middle, whole in its help text.
void showPath(QLabel& label, const QString& path) {
    label.setToolTip(path);
    label.setText(label.fontMetrics().elidedText(path, Qt::ElideMiddle, label.width()));
}

} // namespace

CompareWindow::CompareWindow(WorkspaceModel& workspace, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<CompareWindowModel>(workspace)) {
    setWindowTitle(QStringLiteral("Compare Folders"));
    setMinimumSize(640, 380);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    QHBoxLayout* header = bar(stack, 16, 12, 0);
    header->setSpacing(18);
    QLabel* localTitle = nullptr;
    localPath_ = location(header, this, QStyle::SP_ComputerIcon, localTitle);
    localTitle->setText(QStringLiteral("Local"));
    auto* arrows = new QLabel(QStringLiteral("⇄"), this);
    arrows->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(arrows);
    serverPath_ = location(header, this, QStyle::SP_DriveNetIcon, serverTitle_);

    QHBoxLayout* options = bar(stack, 16, 10, 10);
    options->setSpacing(12);
    recursive_ = new QCheckBox(QStringLiteral("Include subfolders"), this);
    options->addWidget(recursive_);
    options->addStretch(1);
    progress_ = new QProgressBar(this);
    // An empty range makes a busy indicator that shows no percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(16, 16);
    options->addWidget(progress_);
    cancel_ = new QPushButton(QStringLiteral("Cancel Comparison"), this);
    options->addWidget(cancel_);
    compare_ = new QPushButton(QStringLiteral("Compare"), this);
    options->addWidget(compare_);
    stack->addWidget(divider(this));

    QHBoxLayout* filter = bar(stack, 16, 8, 8);
    differences_ = new QCheckBox(QStringLiteral("Differences only"), this);
    filter->addWidget(differences_);
    filter->addStretch(1);
    filter->addWidget(new QLabel(QStringLiteral("Direction"), this));
    direction_ = new QComboBox(this);
    // Items keep the order of allFolderSyncDirections, because the activated handler below uses
    // the item index to look up the direction.
    for (FolderSyncDirection each : allFolderSyncDirections)
        direction_->addItem(text(title(each)));
    filter->addWidget(direction_);

    body_ = new QStackedWidget(this);
    table_ = new QTableView(body_);
    // The table is made parent of the row model, and of the delegate below, because a view does
    // not take ownership of either when they are set.
    rows_ = new CompareTableModel(*model_, table_);
    table_->setModel(rows_);
    table_->setItemDelegateForColumn(CompareTableModel::action, new CompareActionDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Making an editable cell current, or clicking it once selected, opens its picker without a
    // double click.
    table_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(28);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(CompareTableModel::path, QHeaderView::Stretch);
    table_->horizontalHeader()->setMinimumSectionSize(60);
    table_->setColumnWidth(CompareTableModel::action, 114);
    body_->addWidget(table_);
    // Files a view under its status for update() to find. A status the model can report while it
    // has no rows needs a view here.
    const auto addStatus = [&](Status status, QWidget* view) {
        statuses_[int(status)] = view;
        body_->addWidget(view);
    };
    auto* failed = new UnavailableContentView(
        text(title(Status::failed)), QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("The comparison could not be completed. No file changes were applied."),
        QStringLiteral("Show Error…"), body_);
    // Only raises a flag; present() opens the alert, so a dismissed error can be shown again.
    connect(failed->button(), &QPushButton::clicked, this, [this] { model_->setShowError(true); });
    addStatus(Status::failed, failed);
    auto* comparing = new QWidget(body_);
    auto* comparingStack = new QVBoxLayout(comparing);
    comparingStack->addStretch(1);
    auto* spinner = new QProgressBar(comparing);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    comparingStack->addWidget(spinner, 0, Qt::AlignHCenter);
    comparingStack->addWidget(new QLabel(text(title(Status::comparing)), comparing), 0,
                              Qt::AlignHCenter);
    comparingStack->addStretch(1);
    addStatus(Status::comparing, comparing);
    addStatus(Status::chooseBoth,
              new UnavailableContentView(
                  text(title(Status::chooseBoth)), QStringLiteral("folder"),
                  QStringLiteral("Choose a local folder and connect to a server in the workspace."),
                  {}, body_));
    auto* noDifferences = new UnavailableContentView(
        text(title(Status::noMetadataDifferences)), QStringLiteral("checkmark.circle"),
        QStringLiteral("The comparison found matching file metadata and paired folders."),
        QStringLiteral("Show All Items"), body_);
    connect(noDifferences->button(), &QPushButton::clicked, this,
            [this] { model_->setOnlyDifferences(false); });
    addStatus(Status::noMetadataDifferences, noDifferences);
    addStatus(Status::noItems, new UnavailableContentView(text(title(Status::noItems)),
                                                          QStringLiteral("folder"), {}, {}, body_));
    addStatus(Status::ready,
              new UnavailableContentView(
                  text(title(Status::ready)), QStringLiteral("folder"),
                  QStringLiteral("Choose Compare to review the two folders shown above."), {},
                  body_));
    stack->addWidget(body_, 1);
    stack->addWidget(divider(this));

    QHBoxLayout* footer = bar(stack, 16, 10, 10);
    footer_ = new QLabel(this);
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(footer_);
    footer->addStretch(1);
    review_ = new QPushButton(QStringLiteral("Review Changes…"), this);
    review_->setDefault(true);
    footer->addWidget(review_);

    // update() calls setChecked, which emits toggled as well when the state changes. Comparing
    // with the model first lets only a real change through, so a refresh does not set the model
    // again.
    connect(recursive_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_->recursive())
            model_->setRecursive(on);
    });
    connect(differences_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_->onlyDifferences())
            model_->setOnlyDifferences(on);
    });
    // activated fires for the user's picks only, not for setCurrentText in update(), so no such
    // comparison is needed.
    connect(direction_, &QComboBox::activated, this, [this](int index) {
        model_->setDirection(allFolderSyncDirections[std::size_t(index)]);
    });
    connect(compare_, &QPushButton::clicked, this, [this] { model_->compare(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (model_->comparing())
            model_->cancel();
    });
    connect(review_, &QPushButton::clicked, this, [this] { model_->setAsking(true); });
    // rows_ connected to the same signal when it was built, and Qt calls slots in connection
    // order, so the table is reset before update() decides whether to show it.
    connect(model_.get(), &CompareWindowModel::changed, this, &CompareWindow::update);
    update();
}

// Members, model_ among them, are destroyed before the QWidget base deletes the child widgets, so
// without this the table could still ask its rows for data whose source is gone.
CompareWindow::~CompareWindow() {
    // The table's model reads the window model until it goes.
    table_->setModel(nullptr);
}

// Each show asks for a comparison, so a reopened window does not rely on the result from last
// time.
void CompareWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->compare();
}

void CompareWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->cancel();
}

// Null means the table is up rather than a status view.
QWidget* CompareWindow::shownStatus() const {
    return body_->currentWidget() == table_ ? nullptr : body_->currentWidget();
}

// Hides QWidget::update(): a bare update() inside this class refreshes the widgets from the model
// instead of scheduling a repaint.
void CompareWindow::update() {
    const CompareWindowModel& model = *model_;
    showPath(*localPath_, model.localPath());
    serverTitle_->setText(model.serverTitle());
    showPath(*serverPath_, model.serverPath());
    recursive_->setChecked(model.recursive());
    differences_->setChecked(model.onlyDifferences());
    direction_->setCurrentText(text(title(model.direction())));
    progress_->setVisible(model.comparing());
    cancel_->setVisible(model.comparing());
    compare_->setVisible(!model.comparing());
    compare_->setEnabled(model.canCompare());
    const bool hasRows = !model.visible().empty();
    table_->setAlternatingRowColors(hasRows);
    // Rows win over the status: with any visible row the table stays up, even if the status is
    // comparing or failed.
    body_->setCurrentWidget(hasRows ? table_ : statuses_.at(int(model.status())));
    footer_->setText(model.selectedText());
    review_->setEnabled(model.canReviewChanges());
    // Whether a comparison can start may change while the alert is open, so Retry is kept in step.
    // value(0) gives null on an empty list, which the cast passes on and the branch skips.
    if (alert_)
        if (QPushButton* retry = qobject_cast<QPushButton*>(alert_->buttons().value(0)))
            retry->setEnabled(model.canCompare());
    present();
}

// Opens the confirmation or the alert the model asks for, once each.
void CompareWindow::present() {
    const CompareWindowModel& model = *model_;
    // The pointer guards against a second box: update() can run many times while asking() stays
    // true.
    if (model.asking() && !confirmation_) {
        confirmation_ = new QMessageBox(
            QMessageBox::Question, QStringLiteral("Apply the selected file changes?"),
            QStringLiteral("Apply the selected file changes?"), QMessageBox::NoButton, this);
        confirmation_->setInformativeText(
            QStringLiteral("Use the server folders exclusively during uploads. Tervalane checks "
                           "this preview again before copying."));
        QPushButton* apply = confirmation_->addButton(model.applyText(), QMessageBox::AcceptRole);
        confirmation_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // open() returns at once, so nothing here waits for the answer; it arrives in finished.
        confirmation_->setWindowModality(Qt::WindowModal);
        confirmation_->setAttribute(Qt::WA_DeleteOnClose);
        connect(confirmation_, &QMessageBox::finished, this, [this, apply] {
            // Closing the box in any way other than the apply button counts as a refusal.
            const bool applying = confirmation_ && confirmation_->clickedButton() == apply;
            // Cleared before the model is told, so that a changed signal raised by that call does
            // not take the closing box for an open one.
            confirmation_ = nullptr;
            if (applying)
                model_->apply();
            else
                model_->setAsking(false);
        });
        confirmation_->open();
    }
    if (model.showError() && !alert_) {
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn’t Compare Folders"),
                                 QStringLiteral("Couldn’t Compare Folders"), QMessageBox::NoButton,
                                 this);
        alert_->setInformativeText(QString::fromStdString(model.error().value_or("")));
        QPushButton* retry = alert_->addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole);
        retry->setEnabled(model.canCompare());
        alert_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        alert_->setWindowModality(Qt::WindowModal);
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        connect(alert_, &QMessageBox::finished, this, [this, retry] {
            const bool retrying = alert_ && alert_->clickedButton() == retry;
            alert_ = nullptr;
            // The flag goes down before compare(): alert_ is already null, so a refresh with the
            // flag still up would open a second alert.
            model_->setShowError(false);
            if (retrying)
                model_->compare();
        });
        alert_->open();
    }
}

} // namespace tervalane
