/*
 * Collects and checks what one file command needs, then hands it to the workspace model. The
 * constructor builds the widgets for the request's command, and refresh then recomputes what they
 * show and whether confirm is enabled; it runs again after edits, ticks, a chosen folder, review
 * results and model changes. Deleting server folders adds an asynchronous step: showing the sheet
 * starts a review on the model's worker, and its plans or failure come back through reviewEnded. A
 * cancellation token marks the current review, so a result from a cancelled or replaced one is
 * dropped. confirm passes the request, text, destination and plans to the model, then closes the
 * sheet.
 */
#include "ui/fileops/FileOperationSheet.h"

#include "platform/CanonicalTextSet.h"
#include "platform/StandardizedPath.h"
#include "transport/TervalaneError.h"
#include "ui/fileops/DestructiveButton.h"
#include "workspace/FailureText.h"
#include "workspace/FileOperationNames.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tervalane {

namespace {

using Pane = WorkspaceModel::Pane;

// Pixels. The widths used to shorten names and paths below are taken from this, so they follow
// when it changes.
constexpr int sheetWidth = 520;
constexpr int listHeight = 120;
// The limit is on the sum over the folders of one request, not on each: plans of 60,000 and 40,000
// still pass, one entry more fails the whole review. Files selected on their own are not counted.
constexpr std::int64_t reviewLimit = 100'000;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Plain text keeps a file name that contains markup from being rendered as rich text. The line
// count only decides wrapping: 1 keeps the label on one line, a larger number lets it wrap without
// capping its height.
QLabel* selectable(const QString& text, int lines = 2) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(lines > 1);
    return label;
}

// The colour is set as a palette role, not a fixed value, so it follows a change of theme.
QLabel* secondary(const QString& text) {
    auto* label = selectable(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

std::string remoteText(const RemotePath& path) {
    return path.display();
}

// Rename starts from the current name, which valid() refuses until it is edited. Duplicate starts
// from a free name worked out against the rows of the same pane. The other commands, and a request
// without a row, start empty.
std::string initialText(const BrowserRequest& request, WorkspaceModel& model) {
    if (!request.row)
        return {};
    if (request.kind == BrowserCommand::rename)
        return request.row->name();
    if (request.kind != BrowserCommand::duplicate)
        return {};
    // Taken from the rows the model lists now, so the suggestion is only as current as that
    // listing.
    CanonicalTextSet occupied;
    for (const FileRow& row : request.pane == Pane::remote ? model.remoteRows() : model.localRows())
        occupied.insert(row.name());
    try {
        // With a connection the suggestion goes through its filename encoding, so the name is
        // worked out under the encoding that server uses.
        if (request.pane == Pane::remote && request.connection)
            return request.connection->filenameEncoding().availableCopyName(request.row->name(),
                                                                            occupied);
        return RemotePath::availableCopyName(request.row->name(), occupied);
    } catch (const TervalaneError&) {
        // Failing to find a suggestion is no reason to refuse the command: the field starts empty
        // and the user types a name.
        return {};
    }
}

QString trashQuestion(std::size_t count) {
    if (count == 1)
        return QStringLiteral("Move this item to the computer\u2019s Trash?");
    return QStringLiteral(
               "Move all %1 selected items to the computer\u2019s Trash? You can restore "
               "them from the Trash.")
        .arg(count);
}

// Runs the folder reviews on the model's worker and reports exactly one kind of result: plans for
// every folder, or an exception. Parameters other than the model are taken by value because the
// coroutine outlives the call that started it. The sheet is held by a QPointer, which turns null
// when the sheet is destroyed; it has to be tested after the wait and before the callback, since
// the callback uses the sheet.
QCoro::Task<>
review(QPointer<FileOperationSheet> sheet, WorkspaceModel& model, std::vector<FileRow> folders,
       RemotePath remote, Connection connection, std::shared_ptr<CancellationToken> token,
       std::function<void(std::optional<std::map<std::string, RemoteRemoval>>, std::exception_ptr)>
           ended) {
    try {
        // A named awaiter: GCC 12 mishandles a closure made inside co_await.
        // Resumed even after the sheet is gone, so the review ends and is
        // freed; its result then goes nowhere.
        auto reviewing =
            model.worker().run(QCoreApplication::instance(), [folders, remote, connection, token] {
                // Keyed by row id. valid() and refresh() compare the size of this map with the
                // number of folders, so ids must be distinct for a review to count as complete.
                std::map<std::string, RemoteRemoval> reviewed;
                std::int64_t total = 0;
                for (const FileRow& folder : folders) {
                    // One folder that lacks its remote entry ends the review for the whole
                    // request; plans already made for earlier folders are discarded with it.
                    if (!folder.remoteEntry)
                        throw TervalaneError(TervalaneError::Case::changedSource);
                    RemoteRemoval plan =
                        RemoteRemoval::review(*folder.remoteEntry, remote, connection, *token);
                    total += plan.count;
                    // Tested after each folder, so a request over the limit stops before the next
                    // folder is listed.
                    if (total > reviewLimit)
                        throw TervalaneError(TervalaneError::Case::listingTooLarge);
                    reviewed.emplace(folder.id(), std::move(plan));
                }
                return reviewed;
            });
        auto plans = co_await reviewing;
        if (sheet)
            ended(std::move(plans), nullptr);
    } catch (...) {
        // Reached by exceptions from the worker too, which the wait rethrows here. They are passed
        // on as a pointer so that reviewEnded can turn them into text.
        if (sheet)
            ended(std::nullopt, std::current_exception());
    }
}

} // namespace

// The order matters: refresh() dereferences the stale line and the confirm button, so build() must
// have made them before the model's signal is connected or refresh() is called.
FileOperationSheet::FileOperationSheet(BrowserRequest request, WorkspaceModel& model,
                                       QWidget* parent)
    : QDialog(parent), request_(std::move(request)), model_(model) {
    setObjectName(QStringLiteral("fileOperation.sheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qt(std::string(rawValue(request_.kind))));
    setFixedWidth(sheetWidth);
    build();
    connect(&model_, &WorkspaceModel::changed, this, &FileOperationSheet::refresh);
    refresh();
}

// Cancels here as well as in hideEvent, because a hide during the base class's destruction no
// longer reaches this class's override.
FileOperationSheet::~FileOperationSheet() {
    if (removalToken_)
        removalToken_->cancel();
}

// Creates only the widgets the command needs and leaves the other pointers null. refresh(),
// valid() and text() test those pointers, so a new command that uses the field, the review line or
// the checkbox gets its handling there by creating it here. The stale line and both buttons exist
// for every command.
void FileOperationSheet::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(qt(std::string(rawValue(request_.kind))));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    const std::vector<FileRow> items = request_.items();
    // Two or more items get a scrolling list; a single one gets a label. Rename has no such label,
    // since its field already shows the name.
    if (request_.deletionItems.size() >= 2) {
        layout->addWidget(new QLabel(QStringLiteral("%1 selected items").arg(items.size())));
        auto* list = new QWidget;
        auto* lines = new QVBoxLayout(list);
        lines->setSpacing(4);
        lines->setContentsMargins(0, 0, 0, 0);
        const QFontMetrics metrics(font());
        // Names are shortened in the middle, which keeps the start and the extension visible. The
        // 440 pixels (520 - 80) fit within the 472 left between the two 24-pixel margins, with
        // room for a scroll bar.
        for (const FileRow& item : items)
            lines->addWidget(selectable(
                metrics.elidedText(qt(item.name()), Qt::ElideMiddle, sheetWidth - 80), 1));
        lines->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("fileOperation.items"));
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(listHeight);
        layout->addWidget(scroll);
    } else if (request_.kind != BrowserCommand::rename && request_.row) {
        layout->addWidget(selectable(qt(request_.row->name())));
    }

    const bool remote = request_.pane == Pane::remote;
    // Sets the one field that text(), valid() and showEvent() read, so a command may call this
    // once at most. The signal is connected after the initial text is in place, so it does not
    // call refresh() while the sheet is half built.
    const auto addField = [&](const QString& label) {
        field_ = new QLineEdit(qt(initialText(request_, model_)));
        field_->setObjectName(QStringLiteral("fileOperation.field"));
        field_->setAccessibleName(label);
        field_->setPlaceholderText(label);
        connect(field_, &QLineEdit::textChanged, this, &FileOperationSheet::refresh);
        return field_;
    };
    switch (request_.kind) {
    case BrowserCommand::folder:
    case BrowserCommand::rename: {
        auto* form = new QVBoxLayout;
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(new QLabel(QStringLiteral("Name")));
        nameRow->addWidget(addField(QStringLiteral("Name")), 1);
        form->addLayout(nameRow);
        auto* folderRow = new QHBoxLayout;
        folderRow->addWidget(new QLabel(QStringLiteral("Folder")));
        const QString folder =
            remote ? qt(remoteText(request_.remote))
                   : (request_.directory ? qt(*request_.directory) : QStringLiteral("Unavailable"));
        folderRow->addWidget(selectable(folder), 1);
        form->addLayout(folderRow);
        if (remote && request_.connection) {
            auto* serverRow = new QHBoxLayout;
            serverRow->addWidget(new QLabel(QStringLiteral("Server")));
            serverRow->addWidget(selectable(qt(request_.connection->host())), 1);
            form->addLayout(serverRow);
        }
        layout->addLayout(form);
        if (remote && request_.kind == BrowserCommand::rename)
            layout->addWidget(secondary(QStringLiteral(
                "Choose an unused name. Keep other writers out of this directory during the "
                "rename.")));
        break;
    }
    case BrowserCommand::move:
        // A server destination is typed and resolved against the current remote folder; a local
        // one is picked in a dialog and kept in destination_, with field_ left null.
        if (remote) {
            layout->addWidget(addField(QStringLiteral("Destination folder on this server")));
            layout->addWidget(secondary(QStringLiteral(
                "Choose an existing folder. Keep other writers out of the destination during the "
                "move.")));
        } else {
            auto* row = new QHBoxLayout;
            choose_ = new QPushButton(QStringLiteral("Choose Destination Folder\u2026"));
            choose_->setAutoDefault(false);
            connect(choose_, &QPushButton::clicked, this, &FileOperationSheet::openFolderChooser);
            row->addWidget(choose_);
            chosen_ = selectable(QString());
            row->addWidget(chosen_, 1);
            layout->addLayout(row);
        }
        break;
    case BrowserCommand::duplicate:
        layout->addWidget(addField(QStringLiteral("Name for the copy")));
        if (remote)
            layout->addWidget(secondary(QStringLiteral(
                "The copy is verified through your computer. Keep other writers out of this "
                "server folder until it finishes.")));
        break;
    case BrowserCommand::trash:
        layout->addWidget(selectable(trashQuestion(items.size())));
        break;
    case BrowserCommand::remove:
        // Left empty here: refresh() writes the text, which changes as the review advances.
        review_ = selectable(QString());
        review_->setObjectName(QStringLiteral("fileOperation.review"));
        layout->addWidget(review_);
        reviewing_ = new QProgressBar;
        // An equal minimum and maximum makes Qt show a busy indicator, as the number of entries is
        // unknown until the review ends.
        reviewing_->setRange(0, 0);
        reviewing_->setTextVisible(false);
        layout->addWidget(reviewing_);
        // Only folders need the checkbox. Its absence is what lets a deletion of files alone be
        // confirmed without it.
        if (!request_.directoriesToRemove().empty()) {
            exclusive_ = new QCheckBox(
                QStringLiteral("I have exclusive use of these server folders during deletion"));
            connect(exclusive_, &QCheckBox::toggled, this, &FileOperationSheet::refresh);
            layout->addWidget(exclusive_);
        }
        if (request_.connection)
            layout->addWidget(secondary(
                qt(request_.connection->host() + " \u00B7 " + remoteText(request_.remote))));
        break;
    // Gets no widgets of its own, and valid() returns false for it, so its confirm button stays
    // disabled.
    case BrowserCommand::permissions:
        break;
    }

    stale_ = secondary(QStringLiteral(
        "The workspace changed. Cancel and reopen this action for the current item or folder."));
    stale_->setObjectName(QStringLiteral("fileOperation.stale"));
    layout->addWidget(stale_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    confirm_ = new QPushButton(qt(std::string(rawValue(request_.kind))));
    confirm_->setObjectName(QStringLiteral("fileOperation.confirm"));
    // Return confirms only the commands that create or name something, so
    // it never deletes or moves.
    const bool returnConfirms = request_.kind == BrowserCommand::folder ||
                                request_.kind == BrowserCommand::rename ||
                                request_.kind == BrowserCommand::duplicate;
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one even where confirm is not the default.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    confirm_->setDefault(returnConfirms);
    if (request_.kind == BrowserCommand::trash || request_.kind == BrowserCommand::remove)
        showAsDestructive(*confirm_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &FileOperationSheet::confirm);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
}

std::string FileOperationSheet::text() const {
    return field_ ? field_->text().toStdString() : std::string();
}

// Judges only the collected value. Whether files may change and whether the request still fits the
// workspace is added by refresh().
bool FileOperationSheet::valid() const {
    switch (request_.kind) {
    case BrowserCommand::folder:
    case BrowserCommand::duplicate:
        return field_ && isAcceptableChosenName(field_->text());
    case BrowserCommand::rename:
        // An unchanged name is refused, so the sheet opens with confirm disabled until the name is
        // edited.
        return request_.row && field_ && text() != request_.row->name() &&
               isAcceptableChosenName(field_->text());
    case BrowserCommand::move:
        // Both paths are standardized before comparing, so another spelling of the current folder
        // still counts as the same place. Without a known current folder any chosen destination
        // passes.
        if (request_.pane == Pane::local)
            return destination_ &&
                   (!request_.directory || platform::standardizedPath(*destination_) !=
                                               platform::standardizedPath(*request_.directory));
        // Text with an unpaired surrogate has no exact UTF-8 form, so it is refused before text()
        // converts it.
        if (!field_ || field_->text().isEmpty() || !field_->text().isValidUtf16())
            return false;
        // Runs on each edit, so a half-typed path that cannot be resolved must count as invalid
        // and not throw. A path that leads back to the current folder is refused too.
        try {
            return request_.remote.resolving(text()) != request_.remote;
        } catch (const TervalaneError&) {
            return false;
        }
    case BrowserCommand::trash:
        return !request_.items().empty();
    case BrowserCommand::remove: {
        const std::size_t folders = request_.directoriesToRemove().size();
        // Folders need a plan each and the ticked checkbox; files alone need neither.
        return !request_.items().empty() &&
               (folders == 0 ||
                (removals_.size() == folders && exclusive_ && exclusive_->isChecked()));
    }
    case BrowserCommand::permissions:
        break;
    }
    return false;
}

// Each folder is already covered by its plan, so it is taken out of the selected items. Two
// folders with plans of 5 and 3 plus one file give 8 + 3 - 2 = 9. The number is complete only once
// every folder has a plan.
std::int64_t FileOperationSheet::reviewedRemovalCount() const {
    std::int64_t count = 0;
    for (const auto& [id, plan] : removals_)
        count += plan.count;
    return count + static_cast<std::int64_t>(request_.items().size()) -
           static_cast<std::int64_t>(request_.directoriesToRemove().size());
}

// Derives the whole visible state from the request, the model and the review members, and keeps
// none of its own, so it can be called at any time after build(). Code that changes removals_,
// removalIssue_ or destination_ must call it afterwards.
void FileOperationSheet::refresh() {
    const bool matches = model_.fileRequestMatchesWorkspace(request_);
    stale_->setVisible(!matches);
    // The review line and the progress bar are created together, so testing one covers both.
    // Complete plans are looked at before a failure, and neither being there means the review is
    // still running.
    if (review_) {
        const std::size_t folders = request_.directoriesToRemove().size();
        const std::size_t items = request_.items().size();
        QString line;
        if (folders == 0)
            line = items == 1
                       ? QStringLiteral("This permanently deletes the selected item from "
                                        "the server. It cannot be moved to the computer\u2019s "
                                        "Trash.")
                       : QStringLiteral("This permanently deletes all selected items from "
                                        "the server. They cannot be moved to the "
                                        "computer\u2019s Trash.");
        else if (removals_.size() == folders)
            line = QStringLiteral("Permanently delete the selected items and all their contents "
                                  "(%1 items in total)?")
                       .arg(reviewedRemovalCount());
        else if (removalIssue_)
            line = QStringLiteral("Folder contents could not be reviewed. No items were deleted.");
        else
            line = QStringLiteral("Reviewing folder contents\u2026");
        review_->setText(line);
        reviewing_->setVisible(folders > 0 && removals_.size() != folders && !removalIssue_);
        // Hidden until the plans are in, so the user agrees to exclusive use after seeing the
        // total.
        if (exclusive_)
            exclusive_->setVisible(folders > 0 && removals_.size() == folders);
    }
    confirm_->setEnabled(valid() && model_.canChangeFiles(request_.pane) && matches);
}

void FileOperationSheet::confirm() {
    // The button's enabled state carries the outcome of refresh(), so the conditions are not
    // repeated here.
    if (!confirm_->isEnabled())
        return;
    // Parts the command does not use are passed empty: no text without a field, no destination
    // unless a local folder was chosen, no plans unless folders were reviewed.
    model_.apply(request_, text(), destination_, removals_);
    accept();
}

void FileOperationSheet::chooseDestination(const std::string& folder) {
    // An answer that arrives when the sheet is already closed is ignored. Callers therefore have
    // to show the sheet first.
    if (!isVisible())
        return;
    // The full path is kept; only the label is shortened, to 320 pixels (520 - 200).
    destination_ = folder;
    if (chosen_)
        chosen_->setText(
            QFontMetrics(font()).elidedText(qt(folder), Qt::ElideMiddle, sheetWidth - 200));
    refresh();
}

// Opens without blocking. The answer comes through fileSelected, and cancelling the dialog leaves
// an earlier choice as it was. The dialog deletes itself on closing.
void FileOperationSheet::openFolderChooser() {
    auto* chooser = new QFileDialog(this);
    chooser->setObjectName(QStringLiteral("fileOperation.destinationChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    if (request_.directory)
        chooser->setDirectory(qt(*request_.directory));
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { chooseDestination(folder.toStdString()); });
    chooser->open();
}

// Hiding cancels a running review, so each show starts a new one. startReview() returns at once
// for requests that need none.
void FileOperationSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (field_) {
        field_->setFocus();
        field_->selectAll();
    }
    startReview();
}

void FileOperationSheet::hideEvent(QHideEvent* event) {
    // The token is cancelled but kept, so a result that still arrives matches it, is seen as
    // cancelled and is dropped by reviewEnded().
    if (removalToken_)
        removalToken_->cancel();
    QDialog::hideEvent(event);
}

// Starts from nothing each time, for a show as well as for Retry: the previous review is
// cancelled, its plans and failure are cleared and the checkbox is unticked, so an agreement given
// for old contents does not carry over to new ones.
void FileOperationSheet::startReview() {
    const std::vector<FileRow> folders = request_.directoriesToRemove();
    if (request_.kind != BrowserCommand::remove || folders.empty() || !request_.connection)
        return;
    if (removalToken_)
        removalToken_->cancel();
    removals_.clear();
    removalIssue_.reset();
    if (exclusive_)
        exclusive_->setChecked(false);
    // The new token is stored before the review starts, because reviewEnded() accepts a result
    // only from the token held here. refresh() then shows the running state.
    auto token = CancellationToken::make(0);
    removalToken_ = token;
    refresh();
    review(this, model_, folders, request_.remote, *request_.connection, token,
           [this, token](std::optional<std::map<std::string, RemoteRemoval>> plans,
                         std::exception_ptr failure) {
               reviewEnded(token, std::move(plans), std::move(failure));
           });
}

// Receives either plans or a failure, together with the token of the review they belong to.
void FileOperationSheet::reviewEnded(const std::shared_ptr<CancellationToken>& token,
                                     std::optional<std::map<std::string, RemoteRemoval>> plans,
                                     std::exception_ptr failure) {
    // Two tests are needed: after a restart the token differs, after a hide it is the same but
    // cancelled. The stored token is cleared only if it is this review's own, so a late result
    // cannot drop the token of a newer review.
    const bool accepted = removalToken_ == token && !token->isCancelled();
    if (removalToken_ == token)
        removalToken_.reset();
    if (!accepted)
        return;
    if (plans) {
        removals_ = std::move(*plans);
        refresh();
        return;
    }
    // Set before refresh(), which then shows the failure line and hides the progress bar. Confirm
    // stays disabled because removals_ is still empty.
    removalIssue_ = failureText(failure) +
                    "\n\nTervalane needs a complete folder listing before deletion. Check "
                    "that the server is reachable and this account can list the folder, then "
                    "retry. No items were deleted.";
    refresh();
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("fileOperation.reviewAlert"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QStringLiteral("Couldn\u2019t Review Folder Contents"));
    alert->setInformativeText(qt(*removalIssue_));
    QPushButton* retry = alert->addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(retry);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Anything but Retry, Escape included, closes the sheet too, since it cannot confirm without
    // the plans.
    connect(alert, &QMessageBox::finished, this, [this, alert, retry] {
        if (alert->clickedButton() == retry)
            startReview();
        else
            reject();
    });
    reviewAlert_ = alert;
    alert->open();
}

} // namespace tervalane
