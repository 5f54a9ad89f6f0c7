/*
 * Shows the permissions of the selected remote items and lets the user describe one edit for them
 * through checkboxes or an octal field. The first show calls load, which reads the current modes
 * on the model's worker; loaded stores the resulting plan or the error. Input handlers change only
 * edit_ and numeric_, and refresh derives the widgets' state from those, the plan and the model.
 * Apply hands plan and edit to the model after checking that the workspace still matches the
 * request. A cancellation token identifies the current read, so results of an earlier one are
 * dropped.
 */
#include "ui/permissions/RemotePermissionsSheet.h"

#include "ui/permissions/ModeCheckBox.h"
#include "ui/permissions/PermissionEditing.h"
#include "workspace/FailureText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

using Pane = WorkspaceModel::Pane;
using PermissionEditing::BitState;

constexpr int sheetWidth = 460;
constexpr int octalWidth = 75;
const char* const classes[] = {"Owner", "Group", "Everyone"};
const char* const rights[] = {"Read", "Write", "Execute"};
const char* const specialNames[] = {"Set user ID", "Set group ID", "Sticky"};

// The boxes in reading order: the nine of the grid, then the three special ones.
std::int64_t bitOf(std::size_t index) {
    // Index 0 gives 0400 (owner read), index 8 gives 0001 (everyone execute), 9 gives 04000 and 11
    // gives 01000.
    return index < 9 ? std::int64_t{1} << (8 - index) : std::int64_t{1} << (11 - (index - 9));
}

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* secondary(const QString& text, bool callout) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (callout) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.95);
        label->setFont(font);
    }
    return label;
}

QString subject(const BrowserRequest& request) {
    if (request.permissionItems.size() == 1)
        return qt(request.permissionItems.front().name());
    return QStringLiteral("%1 selected items").arg(request.permissionItems.size());
}

// Runs the plan review on the worker and reports through ended, with either a plan or an
// exception. The parameters other than model are values because the coroutine frame can outlive
// the caller and the sheet. The closure given as ended uses the sheet, so the QPointer is tested
// before each call.
QCoro::Task<>
review(QPointer<RemotePermissionsSheet> sheet, WorkspaceModel& model,
       std::vector<RemoteEntry> items, RemotePath remote, bool recursive, Connection connection,
       std::shared_ptr<CancellationToken> token,
       std::function<void(std::optional<RemotePermissionPlan>, std::exception_ptr)> ended) {
    try {
        // A named awaiter: GCC 12 mishandles a closure made inside co_await.
        // Resumed even after the sheet is gone, so the review ends and is
        // freed; its result then goes nowhere.
        auto reviewing = model.worker().run(
            QCoreApplication::instance(), [items, remote, recursive, connection, token] {
                return RemotePermissionPlan::review(items, remote, recursive, connection, *token);
            });
        auto plan = co_await reviewing;
        if (sheet)
            ended(std::move(plan), nullptr);
    } catch (...) {
        // Failures, whether from the review or from cancelling it, travel as an exception_ptr so
        // that loaded can sort them out.
        if (sheet)
            ended(std::nullopt, std::current_exception());
    }
}

} // namespace

// Builds the widgets and shows their initial state, but reads nothing from the server yet; that
// starts with the first showEvent.
RemotePermissionsSheet::RemotePermissionsSheet(BrowserRequest request, WorkspaceModel& model,
                                               QWidget* parent)
    : QDialog(parent), request_(std::move(request)), model_(model) {
    setObjectName(QStringLiteral("permissions.sheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Permissions"));
    setFixedWidth(sheetWidth);
    build();
    connect(&model_, &WorkspaceModel::changed, this, &RemotePermissionsSheet::refresh);
    refresh();
}

RemotePermissionsSheet::~RemotePermissionsSheet() {
    // A review still running cannot deliver its result any more, so it is told to stop.
    cancelLoading();
}

// Creates the widgets once. The plan, reading and failure areas are separate containers, so
// refresh can switch between them by visibility alone.
void RemotePermissionsSheet::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(QStringLiteral("Permissions"));
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    layout->addWidget(title);

    auto* named = new QLabel(subject(request_));
    // Names come from the server; plain text keeps one that looks like markup from being rendered
    // as such.
    named->setTextFormat(Qt::PlainText);
    named->setWordWrap(true);
    named->setMaximumHeight(named->fontMetrics().lineSpacing() * 2);
    layout->addWidget(named);

    // The recursive option makes sense only with a directory among the items. Without one
    // recursive_ gets no checkbox, which is why its users test the pointer first.
    if (std::ranges::any_of(request_.permissionItems, [](const RemoteEntry& entry) {
            return entry.kind() == EntryKind::directory;
        })) {
        recursive_ = new QCheckBox(QStringLiteral("Apply to enclosed items"));
        // Switching recursion changes which targets are covered, so the plan is read again and the
        // current edit is dropped.
        connect(recursive_, &QCheckBox::toggled, this, &RemotePermissionsSheet::load);
        layout->addWidget(recursive_);
    }

    planBox_ = new QWidget;
    auto* planLayout = new QVBoxLayout(planBox_);
    planLayout->setContentsMargins(0, 0, 0, 0);
    planLayout->setSpacing(14);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    for (int c = 0; c < 3; ++c)
        grid->addWidget(new QLabel(QString::fromUtf8(rights[c])), 0, c + 1, Qt::AlignHCenter);
    // The first nine run by class, then by right: index 5 is class 1 and right 2, "Group Execute",
    // with bit 0010 and object name permissions.bit0010.
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
        const std::int64_t bit = bitOf(index);
        const QString label =
            index < 9 ? QStringLiteral("%1 %2").arg(QString::fromUtf8(classes[index / 3]),
                                                    QString::fromUtf8(rights[index % 3]))
                      : QString::fromUtf8(specialNames[index - 9]);
        boxes_[index] = new ModeCheckBox(label, [this, bit] { click(bit); });
        boxes_[index]->setObjectName(
            QStringLiteral("permissions.bit%1").arg(bit, 4, 8, QChar('0')));
    }
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(classes[r])), r + 1, 0,
                        Qt::AlignRight | Qt::AlignVCenter);
        for (int c = 0; c < 3; ++c)
            grid->addWidget(boxes_[static_cast<std::size_t>(r * 3 + c)], r + 1, c + 1,
                            Qt::AlignHCenter);
    }
    grid->setColumnStretch(4, 1);
    planLayout->addLayout(grid);

    disclosure_ = new QToolButton;
    disclosure_->setText(QStringLiteral("Special permissions"));
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    specials_ = new QWidget;
    auto* specialRow = new QHBoxLayout(specials_);
    specialRow->setContentsMargins(0, 6, 0, 0);
    // ModeCheckBox shows no title of its own, so these three need labels beside them, as the grid
    // has its headings.
    for (std::size_t i = 0; i < 3; ++i) {
        specialRow->addWidget(boxes_[9 + i]);
        specialRow->addWidget(new QLabel(QString::fromUtf8(specialNames[i])));
        specialRow->addSpacing(12);
    }
    specialRow->addStretch(1);
    specials_->setVisible(false);
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        specials_->setVisible(open);
        // Refreshing also resizes the sheet to fit the row just shown or hidden.
        refresh();
    });
    auto* disclosureBox = new QVBoxLayout;
    disclosureBox->setSpacing(0);
    disclosureBox->addWidget(disclosure_, 0, Qt::AlignLeft);
    disclosureBox->addWidget(specials_);
    planLayout->addLayout(disclosureBox);

    auto* octalRow = new QHBoxLayout;
    octalRow->addWidget(new QLabel(QStringLiteral("Octal mode")));
    octal_ = new QLineEdit;
    octal_->setObjectName(QStringLiteral("permissions.octal"));
    octal_->setFixedWidth(octalWidth);
    octal_->setAccessibleName(QStringLiteral("Octal mode"));
    // textChanged fires for changes made in code as well as for typing, so code that clears the
    // field blocks the signal.
    connect(octal_, &QLineEdit::textChanged, this, &RemotePermissionsSheet::octalChanged);
    octalRow->addWidget(octal_);
    reset_ = new QPushButton(QStringLiteral("Reset"));
    // Push buttons in a dialog are autoDefault unless told otherwise, and Return could then press
    // one.
    reset_->setAutoDefault(false);
    connect(reset_, &QPushButton::clicked, this, &RemotePermissionsSheet::reset);
    octalRow->addWidget(reset_);
    octalRow->addStretch(1);
    planLayout->addLayout(octalRow);

    invalid_ = secondary(QStringLiteral("Enter three or four octal digits, using 0\u20137."), true);
    planLayout->addWidget(invalid_);
    links_ = new QLabel;
    QFont caption = links_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    links_->setFont(caption);
    planLayout->addWidget(links_);
    layout->addWidget(planBox_);

    readingBox_ = new QWidget;
    auto* readingLayout = new QVBoxLayout(readingBox_);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->addWidget(new QLabel(QStringLiteral("Reading server permissions\u2026")));
    auto* busy = new QProgressBar;
    // An empty range makes the bar show activity without a percentage, since the amount of work is
    // not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    readingLayout->addWidget(busy);
    layout->addWidget(readingBox_);

    failedBox_ = new QWidget;
    auto* failedLayout = new QHBoxLayout(failedBox_);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    failedLayout->addWidget(secondary(QStringLiteral("Permissions could not be read."), false), 1);
    auto* show = new QPushButton(QStringLiteral("Show Error\u2026"));
    show->setAutoDefault(false);
    connect(show, &QPushButton::clicked, this, &RemotePermissionsSheet::showError);
    failedLayout->addWidget(show);
    layout->addWidget(failedBox_);

    stale_ = secondary(QStringLiteral("The workspace changed. Cancel and reopen Permissions for "
                                      "the current selection."),
                       true);
    stale_->setObjectName(QStringLiteral("permissions.stale"));
    layout->addWidget(stale_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    apply_ = new QPushButton(QStringLiteral("Apply"));
    apply_->setObjectName(QStringLiteral("permissions.apply"));
    // Neither Return nor any other key applies a permission change.
    apply_->setAutoDefault(false);
    apply_->setDefault(false);
    connect(apply_, &QPushButton::clicked, this, &RemotePermissionsSheet::pressApply);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_);
    layout->addLayout(buttons);
}

// Finds the box by searching bitOf, the same mapping used to create the boxes; a bit that matches
// none yields the first box.
ModeCheckBox& RemotePermissionsSheet::checkbox(std::int64_t bit) const {
    for (std::size_t index = 0; index < boxes_.size(); ++index)
        if (bitOf(index) == bit)
            return *boxes_[index];
    return *boxes_.front();
}

// The modes as read from the server, in the plan's target order and before any edit; empty while
// there is no plan.
std::vector<std::int64_t> RemotePermissionsSheet::reviewedModes() const {
    std::vector<std::int64_t> modes;
    if (plan_)
        for (const RemotePermissionPlan::Target& target : plan_->targets)
            modes.push_back(target.mode);
    return modes;
}

// Counts the targets whose mode would really change. An edit that sets bits they already have
// counts as zero, as does a missing plan.
std::int64_t RemotePermissionsSheet::modified() const {
    return PermissionEditing::modifiedCount(reviewedModes(), edit_);
}

// Recomputes what the sheet shows from its state and the model, so callers change the fields first
// and call this last. Setting a check state here does not run a box's toggle closure, so it cannot
// loop back into click.
void RemotePermissionsSheet::refresh() {
    const std::vector<std::int64_t> edited = PermissionEditing::editedModes(reviewedModes(), edit_);
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
        switch (PermissionEditing::bitState(edited, bitOf(index))) {
        case BitState::off:
            boxes_[index]->setCheckState(Qt::Unchecked);
            break;
        case BitState::on:
            boxes_[index]->setCheckState(Qt::Checked);
            break;
        case BitState::mixed:
            boxes_[index]->setCheckState(Qt::PartiallyChecked);
            break;
        }
    }
    // Visible only while the field is empty, where it shows the common mode after the edit.
    octal_->setPlaceholderText(qt(PermissionEditing::placeholder(edited)));
    const bool invalid = PermissionEditing::invalidOctal(numeric_);
    // Typed text alone is enough, so invalid digits can be reset even when they have made no edit.
    reset_->setEnabled(edit_.mask != 0 || !numeric_.empty());
    invalid_->setVisible(invalid);
    const std::int64_t skipped = plan_ ? plan_->skippedLinks : 0;
    links_->setText(QStringLiteral("%1 symbolic links excluded.").arg(skipped));
    links_->setVisible(skipped > 0);

    // At most one of these areas is visible: a plan wins, then a running read, then a stored
    // error.
    planBox_->setVisible(plan_.has_value());
    readingBox_->setVisible(!plan_ && loading_);
    failedBox_->setVisible(!plan_ && !loading_ && error_);
    const bool matches = model_.fileRequestMatchesWorkspace(request_);
    stale_->setVisible(!matches);
    // Requires a real change, complete digits, no read in progress and a workspace that still
    // allows and matches the request. Without a plan modified() is zero, which covers that case
    // too.
    apply_->setEnabled(modified() > 0 && !invalid && !loading_ &&
                       model_.canChangeFiles(Pane::remote) && matches);
    // The sheet is as tall as what it shows now.
    adjustSize();
}

// Decides by the state after the current edit, not by the modes as read. With 0644 and 0600, bit
// 0040 is mixed, so a click sets it on both and gives 0644 and 0640; the next click finds it on
// and clears it, giving 0604 and 0600.
void RemotePermissionsSheet::click(std::int64_t bit) {
    const std::vector<std::int64_t> edited = PermissionEditing::editedModes(reviewedModes(), edit_);
    edit_ = PermissionEditing::clickedEdit(edit_, bit, PermissionEditing::bitState(edited, bit));
    // The digits no longer describe the whole edit. The field must be cleared with its signal
    // blocked, because octalChanged would take the empty text as a request for no edit and discard
    // the click.
    numeric_.clear();
    {
        // The edit keeps what the digits had set.
        const QSignalBlocker quiet(octal_);
        octal_->clear();
    }
    refresh();
}

// Runs on each keystroke. Typing 0755 passes through 0 and 07, which are invalid and keep the
// previous edit, then 075, a valid edit of nine bits, and ends with an edit of all twelve.
void RemotePermissionsSheet::octalChanged(const QString& text) {
    numeric_ = text.toStdString();
    edit_ = PermissionEditing::octalEdit(numeric_, edit_);
    refresh();
}

void RemotePermissionsSheet::reset() {
    numeric_.clear();
    edit_ = {};
    {
        // The state is already empty; blocking the signal avoids a second refresh through
        // octalChanged.
        const QSignalBlocker quiet(octal_);
        octal_->clear();
    }
    refresh();
}

void RemotePermissionsSheet::pressApply() {
    if (!apply_->isEnabled())
        return;
    // A change limited to the selected items is applied at once; a recursive one asks first.
    if (!recursive_ || !recursive_->isChecked()) {
        apply();
        return;
    }
    auto* confirm = new QMessageBox(this);
    confirm->setObjectName(QStringLiteral("permissions.confirm"));
    confirm->setWindowModality(Qt::WindowModal);
    confirm->setIcon(QMessageBox::Warning);
    // The number is that of targets that would change, not of those reviewed.
    confirm->setText(QStringLiteral("Change permissions on %1 items?").arg(modified()));
    confirm->setInformativeText(QStringLiteral(
        "Use this server folder exclusively while changes are applied. Tervalane verifies each "
        "result."));
    QPushButton* go = confirm->addButton(QStringLiteral("Apply Changes"), QMessageBox::AcceptRole);
    QPushButton* cancel = confirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so applying takes a deliberate choice of the other
    // button.
    confirm->setDefaultButton(cancel);
    confirm->setEscapeButton(cancel);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirm, &QMessageBox::finished, this, [this, confirm, go] {
        // Compares the button instead of the result code. The box is still valid here because
        // deletion on close is deferred to the event loop.
        if (confirm->clickedButton() == go)
            apply();
    });
    alert_ = confirm;
    confirm->open();
}

// Checks the conditions again, since the workspace can change while the confirmation is open. Only
// when they hold does the model receive the plan and edit, and the sheet then closes.
void RemotePermissionsSheet::apply() {
    if (plan_ && request_.connection && model_.canChangeFiles(Pane::remote) &&
        model_.fileRequestMatchesWorkspace(request_)) {
        model_.applyPermissions(*plan_, edit_, *request_.connection);
        accept();
        return;
    }
    errorTitle_ = "Couldn\u2019t Apply Permissions";
    error_ = "The workspace changed while Permissions was open. Close this sheet and reopen "
             "Permissions for the current selection. No permissions were changed.";
    refresh();
    showError();
}

// Only signals the token. loading_ stays set, so loaded still recognises the result and can end
// the reading state.
void RemotePermissionsSheet::cancelLoading() {
    if (loading_)
        loading_->cancel();
}

// Starts a fresh read, used for the first show, a change of the recursive option and a retry. The
// running read is cancelled before loading_ is reset, because that pointer is the way to reach its
// token.
void RemotePermissionsSheet::load() {
    cancelLoading();
    plan_.reset();
    edit_ = {};
    numeric_.clear();
    {
        const QSignalBlocker quiet(octal_);
        octal_->clear();
    }
    error_.reset();
    loading_.reset();
    // Nothing can be read without a connection, so the sheet stays without a plan.
    if (!request_.connection) {
        refresh();
        return;
    }
    auto token = CancellationToken::make(0);
    // Set before refresh, which shows the reading area because of it, and before the review
    // starts, since loaded compares against it.
    loading_ = token;
    refresh();
    // The returned task is not kept: a QCoro task starts at once and goes on without its handle.
    // The sheet becomes a QPointer in the call, so review can notice its destruction.
    review(this, model_, request_.permissionItems, request_.remote,
           recursive_ && recursive_->isChecked(), *request_.connection, token,
           [this, token](std::optional<RemotePermissionPlan> plan, std::exception_ptr failure) {
               loaded(token, std::move(plan), std::move(failure));
           });
}

void RemotePermissionsSheet::loaded(const std::shared_ptr<CancellationToken>& token,
                                    std::optional<RemotePermissionPlan> plan,
                                    std::exception_ptr failure) {
    // A later load has replaced this read, so its result must not touch the newer state.
    if (loading_ != token)
        return;
    // Reset before the refresh calls below, which would otherwise still show the read as running.
    loading_.reset();
    // A cancelled read is not an error: neither its plan nor its exception is kept, and no alert
    // opens.
    if (token->isCancelled()) {
        refresh();
        return;
    }
    if (plan) {
        plan_ = std::move(plan);
        refresh();
        return;
    }
    errorTitle_ = "Couldn\u2019t Read Permissions";
    error_ = failureText(failure) +
             "\n\nCheck the connection and this account\u2019s access to the selected items, "
             "then retry. No permissions were changed.";
    refresh();
    showError();
}

// Presents errorTitle_ and error_, so both must be set before the call. It also serves the Show
// Error button, which brings the same text back after the alert was closed.
void RemotePermissionsSheet::showError() {
    if (alert_)
        return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("permissions.error"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(qt(errorTitle_));
    alert->setInformativeText(qt(error_.value_or("")));
    QPushButton* retry = nullptr;
    // Retry repeats the read, so it is offered only when there is no plan; otherwise OK is the
    // sole button and the default.
    if (!plan_)
        retry = alert->addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setDefaultButton(retry ? retry : ok);
    alert->setEscapeButton(ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert, retry] {
        if (retry && alert->clickedButton() == retry)
            load();
    });
    alert_ = alert;
    alert->open();
}

void RemotePermissionsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A widget can be shown more than once; only the first show starts a read, so a later one
    // keeps the plan and the edit.
    if (!started_) {
        started_ = true;
        load();
    }
}

void RemotePermissionsSheet::hideEvent(QHideEvent* event) {
    // A hidden sheet has no use for a read in progress, so it is asked to stop.
    cancelLoading();
    QDialog::hideEvent(event);
}

} // namespace tervalane
