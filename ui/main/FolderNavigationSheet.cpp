/*
 * Asks for a folder path and stays open until the workspace takes it or the user cancels. go()
 * hands the typed text to the model together with the request the sheet was made for. If the model
 * throws, message() turns the exception into advice and refuse() shows it in a window-modal alert;
 * if it returns, the sheet is accepted. While alert_ is set, go() does nothing, so one refusal is
 * dealt with before the next attempt.
 */
#include "ui/main/FolderNavigationSheet.h"

#include "transport/TervalaneError.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tervalane {

FolderNavigationSheet::FolderNavigationSheet(WorkspaceModel::FolderRequest request,
                                             WorkspaceModel& model, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), model_(model) {
    setObjectName(QStringLiteral("goToFolder.sheet"));
    setWindowTitle(QStringLiteral("Go to Folder"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* group = new QVBoxLayout;
    group->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Go to Folder"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    group->addWidget(title);
    field_ = new QLineEdit(QString::fromStdString(request_.current));
    field_->setObjectName(QStringLiteral("goToFolder.path"));
    field_->setPlaceholderText(QStringLiteral("Folder path"));
    group->addWidget(field_);
    layout->addLayout(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // Buttons in a dialog are auto-default unless told otherwise. Without this, Cancel would take
    // over Return whenever it had the focus; now Return still goes to Go.
    cancel->setAutoDefault(false);
    go_ = new QPushButton(QStringLiteral("Go"));
    go_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(go_);
    layout->addLayout(buttons);

    // Blanks count as text: only an empty field has nothing to go to.
    auto enable = [this] {
        go_->setEnabled(!field_->text().isEmpty());
    };
    connect(field_, &QLineEdit::textChanged, this, enable);
    // The initial text was set in the field's constructor, before the connection, so no
    // textChanged has reported it and the button's first state must be set by hand.
    enable();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(go_, &QPushButton::clicked, this, &FolderNavigationSheet::go);
}

QMessageBox* FolderNavigationSheet::alert() const {
    return alert_.data();
}

QString FolderNavigationSheet::message(const std::exception_ptr& refusal) {
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must hold
        // an exception; a null one may not be rethrown.
        std::rethrow_exception(refusal);
    } catch (const TervalaneError& error) {
        // Two groups of kinds get fixed wording that tells the user what to do next. The rest show
        // the error's own description followed by general advice.
        switch (error.kind()) {
        case TervalaneError::Case::unsafeName:
        case TervalaneError::Case::unsafeLocalItem:
            return QStringLiteral(
                "This folder path could not be opened safely. Check the spelling, remove "
                "unsupported control characters, and choose a folder inside the selected "
                "location. Your entered path has been kept.");
        case TervalaneError::Case::cancelled:
            return QStringLiteral(
                "The workspace is busy or its connection changed. Cancel this sheet, wait for "
                "the current operation to finish, then reopen Go to Folder for the current "
                "location.");
        default:
            return QString::fromStdString(error.description()) +
                   QStringLiteral("\n\nCheck that the folder still exists and that you have "
                                  "permission to open it. Your entered path has been kept.");
        }
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what()) +
               QStringLiteral("\n\nCheck that the folder still exists and that you have "
                              "permission to open it. Your entered path has been kept.");
    }
}

void FolderNavigationSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Those leave the focus where the user had it.
    if (!event->spontaneous())
        field_->setFocus(Qt::OtherFocusReason);
}

void FolderNavigationSheet::go() {
    // Return reaches here also while the button is disabled.
    if (field_->text().isEmpty() || alert_)
        return;
    try {
        // The model reports a refusal by throwing, so accept() is reached only when the call
        // returns normally and a refused path keeps the sheet open.
        model_.go(field_->text().toStdString(), request_);
    } catch (...) {
        refuse(message(std::current_exception()));
        return;
    }
    accept();
}

void FolderNavigationSheet::refuse(const QString& text) {
    auto* alert = new QMessageBox(this);
    // A QPointer turns null by itself when the alert is deleted, which lets go() work again
    // without any reset here.
    alert_ = alert;
    alert->setObjectName(QStringLiteral("goToFolder.alert"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Couldn’t Open Folder"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QStringLiteral("Couldn’t Open Folder"));
    alert->setInformativeText(text);
    QPushButton* review = alert->addButton(QStringLiteral("Review Path"), QMessageBox::AcceptRole);
    alert->setDefaultButton(review);
    // Escape then counts as a press of Review Path, so it too brings the focus back to the field.
    alert->setEscapeButton(review);
    // However the alert closes, the text stays; "Review Path" also puts the
    // focus back into the field.
    connect(alert, &QDialog::finished, this, [this, alert, review] {
        const bool reviewed = alert->clickedButton() == review;
        // The alert is still emitting finished at this point, so its deletion is left to the event
        // loop.
        alert->deleteLater();
        if (reviewed)
            field_->setFocus(Qt::OtherFocusReason);
    });
    // open() returns at once and the answer arrives through finished, so go() ends while the alert
    // is still up.
    alert->open();
}

} // namespace tervalane
