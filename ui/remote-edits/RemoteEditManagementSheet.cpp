/*
 * Shows the confirmation for one local action on a working copy and holds the wording and the
 * confirm rule for each action. The constructor adds a name field for exports and a checkbox for
 * discarding and trashing; a change to either runs updateConfirm(), which asks
 * managementCanConfirm(). Confirming hands the request to the controller and then accepts the
 * dialog. Whether the sheet is accepted, rejected or destroyed, reportDismissal() runs and tells
 * the controller once that the review is over.
 */
#include "ui/remote-edits/RemoteEditManagementSheet.h"

#include "transport/RemotePath.h"
#include "ui/common/ByteCountText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

using Action = RemoteEditManagement::Action;

// An export still needs a folder, so its button names that next step; the other buttons repeat the
// sheet's title.
QString confirmTitle(Action action) {
    return action == Action::exportCopy ? QStringLiteral("Choose Folder…")
                                        : RemoteEditManagementSheet::title(action);
}

// Has to list the same actions that managementCanConfirm() ties to editorClosed. An action found
// only there would have a disabled Confirm button and no box to enable it.
bool asksEditorClosed(Action action) {
    return action == Action::discard || action == Action::trash;
}

QLabel* wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Each action looks at one input at most: exports at the name, discard and trash at editorClosed,
// the other two at neither. A bad name is reported by validate() as an exception, which becomes
// false here so that it never reaches the UI.
bool managementCanConfirm(Action action, const std::string& filename, bool editorClosed) {
    switch (action) {
    case Action::exportCopy:
        try {
            RemotePath::validate(filename);
        } catch (const std::exception&) {
            return false;
        }
        // Applies even to names that validate() accepts: "report.txt" passes, ".tervalane-report"
        // does not.
        return !filename.starts_with(".tervalane-");
    case Action::discard:
    case Action::trash:
        return editorClosed;
    case Action::cleanPublications:
    case Action::recover:
        return true;
    }
    // Reached only by a value outside the enumerators, which is refused.
    return false;
}

QString RemoteEditManagementSheet::title(Action action) {
    switch (action) {
    case Action::exportCopy:
        return QStringLiteral("Export Local Copy");
    case Action::discard:
        return QStringLiteral("Discard Changes");
    case Action::cleanPublications:
        return QStringLiteral("Clean Up Published Versions");
    case Action::trash:
        return QStringLiteral("Move Working Copy to Trash");
    case Action::recover:
        return QStringLiteral("Finish Local Recovery");
    }
    return {};
}

// The review's values are set into the middle of sentences, so baselineDescription must read well
// after "with" and before a full stop. A count of 3 gives "Remove 3 older local published versions
// (", followed by the size.
QString RemoteEditManagementSheet::explanation(const RemoteEditManagement::Request& request) {
    const RemoteEdit::LocalManagementReview& review = request.review;
    switch (request.action) {
    case Action::exportCopy:
        return QStringLiteral("Export the saved working copy to a folder you choose. This leaves "
                              "your working copy and server file unchanged. Existing files are "
                              "never replaced.");
    case Action::discard:
        return QStringLiteral("Replace the saved working copy with ") +
               QString::fromStdString(review.baselineDescription) +
               QStringLiteral(". The previous local version is kept for recovery. The server "
                              "file stays unchanged.");
    case Action::cleanPublications:
        return QStringLiteral("Remove ") + QString::number(review.oldPublicationCount) +
               QStringLiteral(" older local published versions (") +
               byteCountText(review.oldPublicationBytes) +
               QStringLiteral("). Keep the original, working copy and latest published version. "
                              "Server backups stay unchanged.");
    case Action::trash:
        return QStringLiteral("Move this clean working copy and its local original and "
                              "publication history to the computer’s Trash, then remove its "
                              "Remote Edits entry. Server files and backups stay unchanged.");
    case Action::recover:
        return QStringLiteral("Check and finish the interrupted local operation for this working "
                              "copy. Changed or uncertain files will be kept for review.");
    }
    return {};
}

// confirm_ takes its label from request_, not from the moved-from parameter, so request_ must stay
// declared before confirm_ in the class.
RemoteEditManagementSheet::RemoteEditManagementSheet(RemoteEditManagement& management,
                                                     RemoteEditManagement::Request request,
                                                     QWidget* window)
    : QDialog(window), management_(&management), request_(std::move(request)),
      confirm_(new QPushButton(confirmTitle(request_.action))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))) {
    setObjectName(QStringLiteral("remoteEdits.management"));
    setWindowTitle(title(request_.action));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    QLabel* heading = wrapped(title(request_.action));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.35);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    QLabel* name = wrapped(QString::fromStdString(request_.review.fileName));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(name);
    layout->addWidget(wrapped(explanation(request_)));

    // For other actions filename_ stays null, and the name from the review is used in its place.
    if (request_.action == Action::exportCopy) {
        filename_ = new QLineEdit(QString::fromStdString(request_.review.fileName));
        filename_->setPlaceholderText(QStringLiteral("Export filename"));
        // Connected after the initial text is set, so that text triggers nothing; the
        // updateConfirm() at the end of the constructor judges it.
        connect(filename_, &QLineEdit::textChanged, this, [this] { updateConfirm(); });
        layout->addWidget(filename_);
    }
    // For other actions editorClosed_ stays null, which updateConfirm() reads as not ticked.
    if (asksEditorClosed(request_.action)) {
        editorClosed_ = new QCheckBox(QStringLiteral("I closed this file in my editor"));
        connect(editorClosed_, &QCheckBox::toggled, this, [this] { updateConfirm(); });
        layout->addWidget(editorClosed_);
        QLabel* note = wrapped(QStringLiteral("If the saved file changes after this review, "
                                              "Tervalane will keep the new changes and ask you to "
                                              "review again."));
        note->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(note);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    // Return confirms only an export; every other action is confirmed by a
    // click, since most of them change or remove local files.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    confirm_->setDefault(request_.action == Action::exportCopy);

    // The request is dismissed before reject(), whose finished signal runs reportDismissal(). That
    // dismisses again only if the controller still holds this same request.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (management_)
            management_->dismissRequest();
        reject();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (!confirm_->isEnabled() || !management_)
            return;
        const std::string filename =
            filename_ ? filename_->text().toStdString() : request_.review.fileName;
        // Must come before accept(): accepting emits finished, which leads to reviewDismissed(),
        // and by then the controller needs to know that the action was confirmed.
        management_->confirm(request_, filename);
        accept();
    });
    // finished is emitted for accepting and rejecting alike, but not when the dialog is simply
    // deleted; the destructor covers that case.
    connect(this, &QDialog::finished, this, &RemoteEditManagementSheet::reportDismissal);
    updateConfirm();
}

// After an ordinary close reported_ is already set and nothing more happens. If the sheet was
// never answered, result() is still Rejected, so the request is dismissed as well.
RemoteEditManagementSheet::~RemoteEditManagementSheet() {
    // Closed by being destroyed: the controller still hears of it, or it
    // would refuse every later request.
    reportDismissal();
}

// Without a name field Cancel gets the focus, so pressing Space straight away cancels and confirms
// nothing.
void RemoteEditManagementSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (filename_)
        filename_->setFocus(Qt::OtherFocusReason);
    else
        cancel_->setFocus(Qt::OtherFocusReason);
}

// Runs at the end of construction and on each change of the field or the box, so the button
// matches what is currently entered.
void RemoteEditManagementSheet::updateConfirm() {
    confirm_->setEnabled(managementCanConfirm(
        request_.action, filename_ ? filename_->text().toStdString() : request_.review.fileName,
        editorClosed_ && editorClosed_->isChecked()));
}

// Called by the finished signal and by the destructor; the first call wins. The flag is set before
// the controller is called, so a nested call returns at once. The ids are compared so that a sheet
// closing late does not dismiss a newer request.
void RemoteEditManagementSheet::reportDismissal() {
    if (reported_)
        return;
    reported_ = true;
    if (!management_)
        return;
    // Escape and closing the window are Cancel.
    if (result() != QDialog::Accepted && management_->request() &&
        management_->request()->id == request_.id)
        management_->dismissRequest();
    // Sent after confirming as well as after cancelling, and last, once an unanswered request has
    // been dismissed.
    management_->reviewDismissed();
}

} // namespace tervalane
