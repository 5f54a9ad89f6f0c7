/*
 * Builds the dialog that confirms publishing one edited file and keeps it in step with
 * RemoteEditsWindowModel. The model holds the name and the exclusive-access answer: user input is
 * written to it, and its changed signal runs update(), which copies its state back into the
 * widgets and decides whether Publish is enabled. Cancelling tells the model to dismiss the
 * publishing, while Publish closes the sheet first and then hands over the edit. The model is held
 * by a QPointer, so the handlers do nothing once it is gone.
 */
#include "ui/remote-edits/PublishEditSheet.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/remote-edits/RemoteEditTexts.h"
#include "ui/remote-edits/RemoteEditsWindowModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

// Names and hosts come from outside: always plain text.
QLabel* plain(const QString& text, bool selectable = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* rowLabel(const QString& text) {
    QLabel* label = plain(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// The controls are created without a parent. Adding them to the layouts installed on this dialog
// reparents them, so the dialog deletes them.
PublishEditSheet::PublishEditSheet(RemoteEditsWindowModel& window, RemoteEdit edit, QWidget* parent)
    : QDialog(parent), window_(&window), edit_(std::move(edit)),
      filename_(new QLineEdit(QString::fromStdString(window.name()))), message_(plain(QString())),
      exclusive_(new QCheckBox(QStringLiteral("I have exclusive access to this server folder"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))),
      publish_(new QPushButton(QStringLiteral("Publish"))) {
    setObjectName(QStringLiteral("remoteEdits.publish"));
    setWindowTitle(QStringLiteral("Publish Edited File"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(490);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    auto* symbol = new QLabel;
    symbol->setPixmap(
        halvex::HalvexSystemSymbols::glyphOrSymbol(QStringLiteral("icloud.and.arrow.up"), 20)
            .pixmap(22, 22));
    QLabel* heading = plain(QStringLiteral("Publish Edited File"));
    QFont headingFont = heading->font();
    // Scales the user's own font size instead of fixing one: 10 points become 13.5.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.35);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    title->addWidget(symbol);
    title->addWidget(heading, 1);
    layout->addLayout(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(9);
    grid->addWidget(rowLabel(QStringLiteral("Server")), 0, 0);
    grid->addWidget(plain(QString::fromStdString(edit_.endpoint().host), true), 0, 1);
    grid->addWidget(rowLabel(QStringLiteral("Folder")), 1, 0);
    grid->addWidget(plain(QString::fromStdString(remoteEditFolderText(edit_)), true), 1, 1);
    grid->addWidget(rowLabel(QStringLiteral("Filename")), 2, 0);
    filename_->setPlaceholderText(QStringLiteral("Remote filename"));
    grid->addWidget(filename_, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    message_->setWordWrap(true);
    layout->addWidget(message_);
    // Set before toggled is connected, so the initial state is not written back to the model.
    exclusive_->setChecked(window.exclusive());
    layout->addWidget(exclusive_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(publish_);
    layout->addLayout(buttons);
    // No default button: Return in the name field neither publishes nor
    // closes. Escape is Cancel.
    cancel_->setAutoDefault(false);
    publish_->setAutoDefault(false);
    publish_->setDefault(false);

    // textEdited fires for typing but not for setText(), so a name that update() puts in the field
    // does not travel back to the model.
    connect(filename_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (window_)
            window_->setName(text.toStdString());
    });
    // toggled also fires for setChecked(). When update() changes the box, the model merely
    // receives the value it already has.
    connect(exclusive_, &QCheckBox::toggled, this, [this](bool on) {
        if (window_)
            window_->setExclusive(on);
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The Cancel button, Escape and closing the window all end in rejected. accept() does not emit
    // it, so publishing is not dismissed by its own confirmation.
    connect(this, &QDialog::rejected, this, [this] {
        if (window_)
            window_->dismissPublishing();
    });
    connect(publish_, &QPushButton::clicked, this, [this] {
        if (!publish_->isEnabled() || !window_)
            return;
        // The sheet goes first; failures reach the window's alert.
        QPointer<RemoteEditsWindowModel> window = window_;
        // Closing the sheet may lead to its deletion, so the edit and the model pointer are copied
        // first and no member is used after accept(). The pointer is tested again because the
        // model may have gone meanwhile.
        const RemoteEdit edit = edit_;
        accept();
        if (window)
            window->publish(edit);
    });
    connect(&window, &RemoteEditsWindowModel::changed, this, &PublishEditSheet::update);
    // Fills in the message and the state of Publish before the sheet is first shown.
    update();
}

// A locked name field is disabled and cannot take focus, so it is left alone.
void PublishEditSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (filename_->isEnabled())
        filename_->setFocus(Qt::OtherFocusReason);
}

// Hides QWidget::update(), so a call made on this class refreshes the controls from the model and
// does not schedule a repaint.
void PublishEditSheet::update() {
    if (!window_)
        return;
    RemoteEditsWindowModel& window = *window_;
    const bool locked = window.filenameLocked(edit_);
    filename_->setEnabled(!locked);
    filename_->setFocusPolicy(locked ? Qt::NoFocus : Qt::StrongFocus);
    const QString name = QString::fromStdString(window.name());
    // setText() moves the cursor to the end. Without the comparison, a change signal caused by
    // typing in the middle of a name would make the cursor jump.
    if (filename_->text() != name)
        filename_->setText(name);
    if (exclusive_->isChecked() != window.exclusive())
        exclusive_->setChecked(window.exclusive());
    message_->setText(QString::fromStdString(window.publicationMessage(edit_)));
    // All three answers must be yes: with the box ticked but an invalid name, Publish stays
    // disabled.
    publish_->setEnabled(window.canPublish(edit_) && window.exclusive() &&
                         window.validPublicationName(edit_));
}

} // namespace tervalane
