/*
 * Shows the state of a site's saved password as one of three stacked pages and passes the
 * twice-typed new password to a SavedSitePasswordEditor. Showing the dialog starts the lookup
 * through load(); each changed signal then runs refresh(), which picks the page and the usable
 * controls. Typed text flows from the fields to the model, and only emptiness flows back: when the
 * model's text is gone, the field is wiped. A successful save ends in finished, which accepts the
 * dialog, and hiding it wipes the fields and tells the model through dismissed().
 */
#include "ui/sites/SavedSitePasswordDialog.h"

#include "ui/sites/PlainMessageBox.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tervalane {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Plain text is forced because QLabel guesses the format by default: a user name containing "<b>"
// in the site line would otherwise be rendered as markup.
QLabel* secondary(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QProgressBar* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(80);
    return bar;
}

// Replaces the field's text, and the copies Qt kept of it, with nothing.
void wipe(QLineEdit* field) {
    // clear() emits textChanged but not textEdited, so wiping a field does not call back into the
    // model's setters.
    field->clear();
    field->setModified(false);
}

} // namespace

SavedSitePasswordDialog::SavedSitePasswordDialog(SavedSitePasswordEditor& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("sites.password"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    layout->addWidget(title_);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* name = new QLabel(text(model.original().name), this);
    name->setTextFormat(Qt::PlainText);
    QFont headline = name->font();
    headline.setWeight(QFont::DemiBold);
    name->setFont(headline);
    header->addWidget(name);
    QLabel* siteLine = secondary(text(model.siteLine()), this);
    siteLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(siteLine);
    layout->addLayout(header);

    content_ = new QStackedWidget(this);
    checking_ = new QWidget(content_);
    auto* checkingRow = new QHBoxLayout(checking_);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->addWidget(spinner(checking_));
    checkingRow->addWidget(new QLabel(QStringLiteral("Checking Keyring…"), checking_));
    checkingRow->addStretch();
    content_->addWidget(checking_);

    ready_ = new QWidget(content_);
    auto* readyColumn = new QVBoxLayout(ready_);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    readyColumn->setSpacing(16);
    missing_ = secondary(QStringLiteral("No password is saved for this site. Enter one to use it "
                                        "automatically when connecting."),
                         ready_);
    readyColumn->addWidget(missing_);
    fields_ = new QWidget(ready_);
    auto* grid = new QGridLayout(fields_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    const auto addRow = [&](int row, const QString& label, const QString& placeholder,
                            const char* objectName) {
        auto* caption = new QLabel(label, fields_);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* field = new QLineEdit(fields_);
        field->setObjectName(QString::fromLatin1(objectName));
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(placeholder);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
        return field;
    };
    password_ =
        addRow(0, QStringLiteral("Password:"), QStringLiteral("Password"), "sites.password.new");
    confirmation_ = addRow(1, QStringLiteral("Verify:"), QStringLiteral("Reenter password"),
                           "sites.password.confirmation");
    readyColumn->addWidget(fields_);
    mismatch_ = secondary(QStringLiteral("The passwords don’t match."), ready_);
    readyColumn->addWidget(mismatch_);
    readyColumn->addWidget(secondary(QStringLiteral("Saved in this computer’s keyring for this "
                                                    "site. This does not change the password on "
                                                    "the server."),
                                     ready_));
    content_->addWidget(ready_);

    failed_ = new QWidget(content_);
    auto* failedColumn = new QVBoxLayout(failed_);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->addWidget(
        secondary(QStringLiteral("The saved password couldn’t be read."), failed_));
    auto* retry = new QPushButton(QStringLiteral("Try Again"), failed_);
    retry->setAutoDefault(false);
    failedColumn->addWidget(retry, 0, Qt::AlignLeft);
    content_->addWidget(failed_);
    layout->addWidget(content_);

    auto* buttons = new QHBoxLayout;
    activity_ = spinner(this);
    activity_->setAccessibleName(QStringLiteral("Saving password"));
    buttons->addWidget(activity_);
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Save Password"), this);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setPassword(SecretText(typed.toStdString())); });
    connect(confirmation_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        model_.setConfirmation(SecretText(typed.toStdString()));
    });
    connect(retry, &QPushButton::clicked, this, [this] { model_.retry(); });
    connect(cancel_, &QPushButton::clicked, this, &SavedSitePasswordDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    // accept() is not held back by saving(), as reject() is. That matters because the model still
    // reports saving when it emits finished.
    connect(&model_, &SavedSitePasswordEditor::finished, this, &QDialog::accept);
    connect(&model_, &SavedSitePasswordEditor::changed, this, &SavedSitePasswordDialog::refresh);
    refresh();
}

SavedSitePasswordDialog::~SavedSitePasswordDialog() = default;

void SavedSitePasswordDialog::refresh() {
    setWindowTitle(text(model_.title()));
    // The title depends on the lookup result, so it is set on each refresh, while the site's name
    // and line stay as they were built.
    title_->setText(text(model_.title()));
    // loading() is tested first and starts out true, so the checking page shows even before load()
    // has run. The failed page is what remains when a lookup has ended without completing.
    if (model_.loading())
        content_->setCurrentWidget(checking_);
    else if (model_.lookupComplete())
        content_->setCurrentWidget(ready_);
    else
        content_->setCurrentWidget(failed_);
    missing_->setVisible(!model_.savedPasswordExists());
    // The model is emptied after a save or when the sheet goes; so are the fields.
    if (model_.password().empty() && !password_->text().isEmpty())
        wipe(password_);
    if (model_.confirmation().empty() && !confirmation_->text().isEmpty())
        wipe(confirmation_);
    mismatch_->setVisible(model_.mismatch());
    // Comes before the focus step below, because a disabled line edit refuses the focus; after a
    // failed save the fields have to be usable again first.
    fields_->setEnabled(!model_.saving());
    activity_->setVisible(model_.saving());
    cancel_->setEnabled(!model_.saving());
    save_->setEnabled(model_.canSave());
    // Focus moved by the user is not reported to the model here, so appliedFocus_ holds the
    // model's last request, not where the focus is now.
    if (model_.focusedField() != appliedFocus_) {
        appliedFocus_ = model_.focusedField();
        if (appliedFocus_ == SavedSitePasswordEditor::Field::password)
            password_->setFocus(Qt::OtherFocusReason);
        else if (appliedFocus_ == SavedSitePasswordEditor::Field::confirmation)
            confirmation_->setFocus(Qt::OtherFocusReason);
    }
    // alert_ turns null when the message box is destroyed, so refreshes that run while it is open
    // do not add another.
    if (model_.issue() && !alert_)
        showAlert();
    adjustSize();
}

void SavedSitePasswordDialog::showAlert() {
    // The callback forgets the applied focus before calling the model, since acknowledgeIssue()
    // emits changed and refresh() runs inside that call. Suppose the lookup asked for the password
    // field, the user tabbed to the confirmation and the save failed. The model then asks for the
    // password field again; with appliedFocus_ still holding it, refresh() would see no difference
    // and leave the focus alone.
    alert_ = openPlainAlert(this, QStringLiteral("sites.password.alert"), text(model_.issueTitle()),
                            text(model_.issue().value_or("")), [this] {
                                // Going back to the first field is the model's; the view
                                // follows.
                                appliedFocus_.reset();
                                model_.acknowledgeIssue();
                            });
}

void SavedSitePasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. It must not start another lookup, which would replace the ready page with the
    // checking one.
    if (!event->spontaneous())
        model_.load();
}

void SavedSitePasswordDialog::hideEvent(QHideEvent* event) {
    // Minimising is spontaneous too and keeps what was typed. A hide by the program, such as after
    // cancel or accept, empties both sides: the fields first, then the model, whose changed signal
    // finds them already empty.
    if (!event->spontaneous()) {
        wipe(password_);
        wipe(confirmation_);
        model_.dismissed();
    }
    QDialog::hideEvent(event);
}

void SavedSitePasswordDialog::reject() {
    if (model_.saving())
        return;
    QDialog::reject();
}

void SavedSitePasswordDialog::closeEvent(QCloseEvent* event) {
    if (model_.saving()) {
        // Covers the window's own close button, which does not go through Cancel.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace tervalane
