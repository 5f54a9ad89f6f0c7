/*
 * Builds an editing form over a SavedSiteEditor and keeps the two in step. User edits go to the
 * model through the handlers wired in the constructor; the model answers with changed, and
 * refresh() redraws the widgets from it. Three guards keep that circle from feeding itself: text
 * is written only when it differs, picker signals are ignored while applying_ is set, and
 * appliedFocus_ remembers which focus request was already carried out. The model is held by
 * reference, so it must outlive the dialog. While it is saving, neither reject() nor closeEvent()
 * lets the window go.
 */
#include "ui/sites/SavedSiteEditorDialog.h"

#include "ui/sites/PlainMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Skips the write when nothing differs, because QLineEdit::setText moves the cursor to the end and
// drops the undo history. Typing "b" into the middle of "ac" sends "abc" to the model; if the
// model keeps it as typed, refresh() finds the same text here and the cursor stays after the "b".
void setText(QLineEdit* field, const std::string& value) {
    const QString wanted = text(value);
    if (field->text() != wanted)
        field->setText(wanted);
}

// Finds the row by its stored data, not by position. A value that no row carries gives index -1,
// which leaves the picker with nothing selected.
void select(QComboBox* picker, int value) {
    const int index = picker->findData(value);
    if (picker->currentIndex() != index)
        picker->setCurrentIndex(index);
}

} // namespace

SavedSiteEditorDialog::SavedSiteEditorDialog(SavedSiteEditor& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("sites.editor"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text(model.title()));
    setFixedWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    title_ = new QLabel(text(model.title()), this);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    layout->addWidget(title_);

    form_ = new QWidget(this);
    rows_ = new QFormLayout(form_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    name_ = addField(QStringLiteral("Name"), "sites.editor.name", SavedSiteEditor::Field::name);
    protocol_ = addPicker(QStringLiteral("Protocol"), "sites.editor.protocol");
    for (TransferProtocol mode : {TransferProtocol::sftp, TransferProtocol::explicitFTPS,
                                  TransferProtocol::implicitFTPS, TransferProtocol::ftp})
        protocol_->addItem(text(std::string(mode.rawValue())), int(mode.kind()));
    host_ = addField(QStringLiteral("Server"), "sites.editor.host", SavedSiteEditor::Field::host);
    port_ = addField(QStringLiteral("Port"), "sites.editor.port", SavedSiteEditor::Field::port);
    authentication_ = addPicker(QStringLiteral("Authentication"), nullptr);
    // The row data 0 and 1 mirror the model's anonymous flag: refresh() selects 1 when it is true,
    // and the handler below stores value == 1. The data connection picker does the same with
    // activeFTP.
    authentication_->addItem(QStringLiteral("Password"), 0);
    authentication_->addItem(QStringLiteral("Anonymous"), 1);
    encoding_ = addPicker(QStringLiteral("Filename Encoding"), nullptr);
    encoding_->addItem(QStringLiteral("Automatic (UTF-8)"),
                       int(FTPFilenameEncoding::Case::automatic));
    encoding_->addItem(QStringLiteral("UTF-8"), int(FTPFilenameEncoding::Case::utf8));
    encoding_->addItem(QStringLiteral("ISO-8859-1"), int(FTPFilenameEncoding::Case::latin1));
    encoding_->addItem(QStringLiteral("Windows-1252"), int(FTPFilenameEncoding::Case::windows1252));
    dataConnection_ = addPicker(QStringLiteral("FTP Data Connection"), nullptr);
    dataConnection_->addItem(QStringLiteral("Passive"), 0);
    dataConnection_->addItem(QStringLiteral("Active"), 1);
    method_ = addPicker(QStringLiteral("Sign in with"), nullptr);
    method_->addItem(QStringLiteral("Password"), int(SiteSignInMethod::Case::password));
    method_->addItem(QStringLiteral("Private Key"), int(SiteSignInMethod::Case::privateKey));
    method_->addItem(QStringLiteral("Server Prompts"), int(SiteSignInMethod::Case::interactive));
    method_->addItem(QStringLiteral("SSH Agent"), int(SiteSignInMethod::Case::agent));
    username_ = addField(QStringLiteral("Username"), "sites.editor.username",
                         SavedSiteEditor::Field::username);
    startingFolder_ = addField(QStringLiteral("Starting Folder"), "sites.editor.startingFolder",
                               SavedSiteEditor::Field::startingDirectory);
    startingFolder_->setPlaceholderText(QStringLiteral("Login folder"));
    layout->addWidget(form_);

    // textEdited fires for user input only, unlike textChanged, so the setText calls in refresh()
    // do not come back as edits.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setName(typed.toStdString()); });
    connect(host_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setHost(typed.toStdString()); });
    connect(port_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setPort(typed.toStdString()); });
    connect(username_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setUsername(typed.toStdString()); });
    connect(startingFolder_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { model_.setStartingDirectory(typed.toStdString()); });
    // currentIndexChanged also fires when code changes the selection. Without the applying_ check,
    // a selection made by refresh() would be sent to the model as if the user had picked it. The
    // connections are made after the pickers are filled, because adding the first item already
    // moves the index from -1 to 0.
    const auto picked = [this](QComboBox* picker, auto apply) {
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, apply](int) {
            if (!applying_)
                apply(picker->currentData().toInt());
        });
    };
    picked(protocol_,
           [this](int value) { model_.setMode(TransferProtocol(TransferProtocol::Case(value))); });
    picked(authentication_, [this](int value) { model_.setAnonymous(value == 1); });
    picked(encoding_, [this](int value) {
        model_.setEncoding(FTPFilenameEncoding(FTPFilenameEncoding::Case(value)));
    });
    picked(dataConnection_, [this](int value) { model_.setActiveFTP(value == 1); });
    picked(method_, [this](int value) {
        model_.setMethod(SiteSignInMethod(SiteSignInMethod::Case(value)));
    });

    help_ = new QLabel(text(model.saveHelp()), this);
    help_->setWordWrap(true);
    help_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(help_);

    auto* buttons = new QHBoxLayout;
    activity_ = new QProgressBar(this);
    activity_->setRange(0, 0);
    activity_->setTextVisible(false);
    activity_->setMaximumWidth(80);
    buttons->addWidget(activity_);
    buttons->addStretch();
    cancel_ = new QPushButton(this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Enter
    // away from Save.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(this);
    save_->setObjectName(QStringLiteral("sites.editor.save"));
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &SavedSiteEditorDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });

    connect(&model_, &SavedSiteEditor::changed, this, &SavedSiteEditorDialog::refresh);
    refresh();
}

SavedSiteEditorDialog::~SavedSiteEditorDialog() = default;

QLineEdit* SavedSiteEditorDialog::addField(const QString& label, const char* objectName,
                                           SavedSiteEditor::Field field) {
    auto* edit = new QLineEdit(form_);
    edit->setObjectName(QString::fromLatin1(objectName));
    rows_->addRow(label, edit);
    // Focus moved by the user is the model's focus too.
    connect(qApp, &QApplication::focusChanged, edit, [this, edit, field](QWidget*, QWidget* now) {
        if (now == edit) {
            // Recorded before the model is told, so that a refresh() triggered by the call sees
            // the request as already carried out and does not set the focus again.
            appliedFocus_ = field;
            model_.setFocusedField(field);
        }
    });
    return edit;
}

// A null objectName leaves the picker unnamed. Unlike addField(), this sets up no focus tracking,
// so moving to a picker leaves the model's focused field as it was.
QComboBox* SavedSiteEditorDialog::addPicker(const QString& label, const char* objectName) {
    auto* picker = new QComboBox(form_);
    if (objectName)
        picker->setObjectName(QString::fromLatin1(objectName));
    rows_->addRow(label, picker);
    return picker;
}

void SavedSiteEditorDialog::refresh() {
    applying_ = true;
    setText(name_, model_.name());
    select(protocol_, int(model_.mode().kind()));
    setText(host_, model_.host());
    setText(port_, model_.port());
    select(authentication_, model_.anonymous() ? 1 : 0);
    select(encoding_, int(model_.encoding().kind()));
    select(dataConnection_, model_.activeFTP() ? 1 : 0);
    select(method_, int(model_.method().kind()));
    setText(username_, model_.username());
    setText(startingFolder_, model_.startingDirectory());
    applying_ = false;

    // Hidden rows keep their values; switching back shows them again.
    const bool ftp = model_.ftpKind();
    rows_->setRowVisible(authentication_, ftp);
    rows_->setRowVisible(encoding_, ftp);
    rows_->setRowVisible(dataConnection_, ftp);
    rows_->setRowVisible(method_, !ftp);
    // The user name is hidden only for an anonymous FTP login. If the anonymous flag stays set
    // while the protocol changes to one that is not FTP, ftp is false and the row shows again.
    rows_->setRowVisible(username_, !(ftp && model_.anonymous()));

    const bool committed = model_.committedSite().has_value();
    // Locks all rows at once through their common parent. This comes before the focus step below,
    // because a disabled field refuses the focus.
    form_->setEnabled(!model_.saving() && !committed);
    activity_->setVisible(model_.saving());
    activity_->setAccessibleName(committed ? QStringLiteral("Refreshing sites")
                                           : QStringLiteral("Saving site"));
    cancel_->setText(committed ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    cancel_->setEnabled(!model_.saving());
    save_->setText(committed ? QStringLiteral("Reload Sites") : QStringLiteral("Save"));
    save_->setEnabled(model_.canSave());

    if (model_.focusedField() != appliedFocus_) {
        appliedFocus_ = model_.focusedField();
        if (appliedFocus_) {
            // Indexed by the numeric value of Field, so the order here must match the enum: the
            // value 2 picks port_. A new or moved enumerator needs the same change in this array.
            QLineEdit* fields[] = {name_, host_, port_, username_, startingFolder_};
            fields[int(*appliedFocus_)]->setFocus(Qt::OtherFocusReason);
        }
    }
    // alert_ is a QPointer and turns null once the message box is destroyed, so further refreshes
    // do not stack a second alert on an open one.
    if (model_.issue() && !alert_)
        showAlert();
    adjustSize();
}

void SavedSiteEditorDialog::showAlert() {
    // The callback clears the issue in the model; if it stayed set, a refresh() after the box is
    // gone would open the alert again.
    alert_ = openPlainAlert(this, QStringLiteral("sites.editor.alert"), text(model_.issueTitle()),
                            text(model_.issue().value_or("")), [this] { model_.clearIssue(); });
}

void SavedSiteEditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Asks through the model instead of focusing the widget directly, so that the model and
    // appliedFocus_ agree on where the focus is.
    model_.setFocusedField(SavedSiteEditor::Field::name);
}

void SavedSiteEditorDialog::reject() {
    if (model_.saving())
        return;
    QDialog::reject();
}

void SavedSiteEditorDialog::closeEvent(QCloseEvent* event) {
    if (model_.saving()) {
        // The window's own close button arrives here without passing through Cancel; ignoring the
        // event keeps the dialog open until the save has ended.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace tervalane
