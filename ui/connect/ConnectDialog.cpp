/*
 * Shows the connect form as a view over ConnectSheetModel, which holds the values.
 * connectFormRows() describes the form from the model: build() makes a control for each row, keyed
 * by object name, and refresh() applies fresh rows to those same controls whenever the model
 * changes. User edits go the other way, from a control's signal to a model setter, with applying_
 * keeping the two directions apart. The failure alert and the identity review are opened and
 * closed from refresh() to match the model, and focus travels both ways through moveFocus() and
 * trackFocus().
 */
#include "ui/connect/ConnectDialog.h"

#include "platform/qt/EventLoop.h"
#include "ui/connect/ConnectFlow.h"
#include "ui/connect/ConnectIdentityReview.h"
#include "ui/connect/ConnectSheetModel.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace tervalane {

namespace {

using Kind = ConnectFormRow::Kind;
using Section = ConnectFormRow::Section;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Outside text (typed hosts, server replies) must never be read as markup.
QLabel* plainLabel(const QString& content, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Dims a widget by giving its text the palette's placeholder colour, so it follows the desktop
// theme. The scale multiplies the point size: 10 pt at 0.85 becomes 8.5 pt, and a scale of 1
// leaves the font alone.
void makeSecondary(QWidget* widget, qreal scale) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
    if (scale != 1) {
        QFont font = widget->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        widget->setFont(font);
    }
}

} // namespace

ConnectDialog::ConnectDialog(ConnectSheetModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName("connect.sheet");
    setWindowTitle("Connect to Server");
    setWindowModality(Qt::WindowModal);
    build();
    // The sheet's attempts run while it is shown.
    new ConnectFlow(model_, this);
    connect(&model_, &ConnectSheetModel::changed, this, &ConnectDialog::refresh);
    connect(&model_, &ConnectSheetModel::focusRequested, this, &ConnectDialog::moveFocus);
    // Calls the base class's done() because reject() is overridden to ask the model to close;
    // going through it would send the request round in a circle.
    connect(&model_, &ConnectSheetModel::dismissRequested, this,
            [this] { QDialog::done(QDialog::Rejected); });
    // This signal covers the whole application, so trackFocus() has to sort out widgets that are
    // not in this dialog.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { trackFocus(now); });
    // build() leaves texts and states unset; this first pass fills them in.
    refresh();
}

ConnectDialog::~ConnectDialog() {
    // The focus moves while the base class takes the controls down; this
    // part of the object is gone by then.
    disconnect(qApp, nullptr, this, nullptr);
    // A hide during the base destructor would no longer reach this class's hideEvent(), so the
    // model is told here.
    if (isVisible())
        model_.disappeared();
    // Qt would cut these connections only in the QObject destructor, after the members refresh()
    // relies on are gone.
    disconnect(&model_, nullptr, this, nullptr);
}

// Escape and the window's close button arrive here as well. The dialog stays open until the model
// answers with dismissRequested.
void ConnectDialog::reject() {
    model_.cancelAndClose();
}

void ConnectDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the program counts as the sheet appearing.
    if (event->spontaneous())
        return;
    fitFormArea();
    model_.appeared();
}

void ConnectDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Mirrors showEvent(), so that minimising the window does not end what appeared() began.
    if (!event->spontaneous())
        model_.disappeared();
}

// Runs once. Rows that are hidden at the moment get their controls too, because refresh() only
// shows, hides and updates what was made here.
void ConnectDialog::build() {
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel("Connect to Server", this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    formArea_ = new QScrollArea(this);
    formArea_->setObjectName("connect.formArea");
    formArea_->setFrameShape(QFrame::NoFrame);
    formArea_->setWidgetResizable(true);
    // The form takes the area's width, so only height can overflow; fitFormArea() sets the height
    // at which the vertical bar becomes necessary.
    formArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    form_ = new QWidget(formArea_);
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(0, 0, 4, 0);
    formLayout->setSpacing(16);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);
    formLayout->addLayout(grid);
    // The advanced rows share one parent widget so that refresh() can fold them away with a single
    // call.
    advancedContent_ = new QWidget(form_);
    auto* advancedGrid = new QGridLayout(advancedContent_);
    advancedGrid->setContentsMargins(0, 0, 0, 0);
    advancedGrid->setHorizontalSpacing(12);
    advancedGrid->setVerticalSpacing(12);
    advancedGrid->setColumnStretch(1, 1);

    int gridRow = 0;
    int advancedRow = 0;
    // The cell of the latest ordinary grid row, kept so that a trailing row can join it on the
    // same line instead of starting a new one.
    QHBoxLayout* lastCell = nullptr;
    for (const ConnectFormRow& row : connectFormRows(model_)) {
        // form_ is only the first parent: adding a control to the advanced grid moves it under
        // advancedContent_.
        QWidget* control = buildControl(row, form_);
        controls_[row.objectName] = control;
        connectControl(row, control);
        QLabel* label = nullptr;
        if (!row.label.empty()) {
            label = plainLabel(text(row.label), form_);
            labels_[row.objectName] = label;
            label->setBuddy(control);
        }
        switch (row.section) {
        case Section::grid:
            if (row.kind == Kind::divider) {
                grid->addWidget(control, gridRow++, 0, 1, 2);
            } else if (row.trailing && lastCell) {
                lastCell->addWidget(control);
            } else {
                if (label)
                    grid->addWidget(label, gridRow, 0, Qt::AlignRight | Qt::AlignVCenter);
                lastCell = new QHBoxLayout();
                lastCell->setSpacing(8);
                // Text fields take the width; the port field and every other
                // control keep their own.
                const bool wide = (row.kind == Kind::textField || row.kind == Kind::secureField) &&
                                  row.objectName != "connect.port";
                // A wide control gets stretch 1 and takes the width that its neighbours leave; a
                // narrow one is followed by an empty stretch that holds it to the left.
                lastCell->addWidget(control, wide ? 1 : 0);
                if (!wide)
                    lastCell->addStretch(1);
                // Only the cell advances gridRow, so the label placed just before it lands on the
                // same line. A trailing row advances nothing.
                grid->addLayout(lastCell, gridRow++, 1);
                // A radio group is several lines tall, and a centred label would sit beside its
                // middle instead of its first option.
                if (row.kind == Kind::radioGroup && label)
                    grid->setAlignment(label, Qt::AlignRight | Qt::AlignTop);
            }
            break;
        case Section::notices:
            formLayout->addWidget(control);
            break;
        case Section::advanced:
            // This row is what puts advancedContent_ into the form, directly below its arrow.
            // Without it the advanced grid would have no place in the layout.
            if (row.kind == Kind::disclosure) {
                formLayout->addWidget(control, 0, Qt::AlignLeft);
                formLayout->addWidget(advancedContent_);
            } else if (label) {
                advancedGrid->addWidget(label, advancedRow, 0, Qt::AlignRight | Qt::AlignVCenter);
                advancedGrid->addWidget(control, advancedRow++, 1);
            } else {
                // A control without a label spans both columns.
                advancedGrid->addWidget(control, advancedRow++, 0, 1, 2);
            }
            break;
        }
    }
    // Takes up spare height so the rows stay packed at the top.
    formLayout->addStretch(1);
    formArea_->setWidget(form_);
    layout->addWidget(formArea_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    activity_ = new QProgressBar(this);
    // An empty range makes the bar a busy indicator with no percentage.
    activity_->setRange(0, 0);
    activity_->setTextVisible(false);
    activity_->setFixedSize(48, 10);
    status_ = new QLabel(this);
    status_->setObjectName("connect.status");
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("connect.cancel");
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would then take Return. Which button answers Return is decided by refresh() alone, through
    // setDefault().
    cancelButton_->setAutoDefault(false);
    connectButton_ = new QPushButton(this);
    connectButton_->setObjectName("connect.connect");
    connectButton_->setAutoDefault(false);
    buttons->addWidget(activity_);
    buttons->addWidget(status_);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(connectButton_);
    layout->addLayout(buttons);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { model_.cancelAndClose(); });
    connect(connectButton_, &QPushButton::clicked, this, [this] { model_.submit(); });
}

// Makes the bare widget for a row's kind and leaves its state to apply(). The options of a picker
// or radio group are the exception: they are created here, and apply() adds none later, so their
// number must not grow while the dialog lives.
QWidget* ConnectDialog::buildControl(const ConnectFormRow& row, QWidget* parent) {
    QWidget* control = nullptr;
    switch (row.kind) {
    case Kind::picker: {
        auto* combo = new QComboBox(parent);
        for (const std::string& option : row.options)
            combo->addItem(text(option));
        control = combo;
        break;
    }
    case Kind::radioGroup: {
        control = new QWidget(parent);
        auto* column = new QVBoxLayout(control);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        // Made a child of the control so that connectControl() and apply() can find it again with
        // findChild(). Each id is the option's index, the numbering row.selected uses as well.
        auto* group = new QButtonGroup(control);
        for (std::size_t i = 0; i < row.options.size(); ++i) {
            auto* radio = new QRadioButton(text(row.options[i]), control);
            group->addButton(radio, static_cast<int>(i));
            column->addWidget(radio);
        }
        break;
    }
    case Kind::textField:
    case Kind::secureField: {
        auto* edit = new QLineEdit(parent);
        if (row.kind == Kind::secureField) {
            edit->setEchoMode(QLineEdit::Password);
            // Asks input methods not to show, remember or predict what is typed into a secret
            // field.
            edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                      Qt::ImhNoPredictiveText);
        }
        if (row.objectName == "connect.port")
            edit->setFixedWidth(90);
        control = edit;
        break;
    }
    case Kind::button: {
        auto* button = new QPushButton(parent);
        // Return belongs to the connect button alone.
        button->setAutoDefault(false);
        control = button;
        break;
    }
    case Kind::toggle:
        control = new QCheckBox(parent);
        break;
    case Kind::note: {
        QLabel* label = plainLabel({}, parent);
        label->setWordWrap(true);
        const bool small = row.objectName == "connect.activeNote";
        // Two notes are set smaller, at 0.85 and 0.92 of the normal size; other notes keep it.
        makeSecondary(label, small ? 0.85 : row.objectName == "connect.passwordFilled" ? 0.92 : 1);
        control = label;
        break;
    }
    case Kind::progress: {
        auto* progress = new QProgressBar(parent);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(48, 10);
        control = progress;
        break;
    }
    case Kind::divider: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        control = line;
        break;
    }
    case Kind::disclosure: {
        auto* arrow = new QToolButton(parent);
        arrow->setCheckable(true);
        arrow->setAutoRaise(true);
        arrow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        control = arrow;
        break;
    }
    }
    control->setObjectName(text(row.objectName));
    return control;
}

// Picks the signal by the widget's actual type and the model setter by the row's name. A newly
// added field therefore needs a branch here, and a text field one in applyFieldText() too.
void ConnectDialog::connectControl(const ConnectFormRow& row, QWidget* control) {
    // The handlers capture this copy, so they do not depend on the row living on.
    const std::string name = row.objectName;
    // Capturing this reference by reference binds to the model object, not to the local name, so
    // the handlers remain valid after this method returns.
    ConnectSheetModel& model = model_;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // textEdited reports the user's typing and not setText(), so values written by apply() are
        // not sent back as edits.
        connect(edit, &QLineEdit::textEdited, this, [this, name, &model](const QString& typed) {
            if (applying_)
                return;
            if (name == "connect.password") {
                // The secret passes through one buffer of ours, wiped at once.
                QByteArray bytes = typed.toUtf8();
                std::string secret(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                bytes.fill('\0');
                model.editPassword(std::move(secret));
                return;
            }
            std::string value = typed.toStdString();
            if (name == "connect.host")
                model.editHost(std::move(value));
            else if (name == "connect.port")
                model.setPort(std::move(value));
            else if (name == "connect.username")
                model.setUsername(std::move(value));
            else if (name == "connect.siteName")
                model.setSiteName(std::move(value));
            else if (name == "connect.fingerprint")
                model.setExpectedFingerprint(std::move(value));
            else if (name == "connect.startingDirectory")
                model.setInitialDirectory(std::move(value));
        });
        // This signal follows Return or a loss of focus. refresh() can itself take the focus away
        // by disabling or hiding the field, and applying_ keeps that from counting as the user
        // being done.
        if (name == "connect.host")
            connect(edit, &QLineEdit::editingFinished, this, [this, &model] {
                if (!applying_)
                    model.finishHostEditing();
            });
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // activated fires for a choice made by the user, not for the setCurrentIndex() in apply().
        connect(combo, &QComboBox::activated, this, [name, &model](int index) {
            if (index < 0)
                return;
            // The index goes straight into allCases(), so the options must be listed in that
            // order. In the two-way pickers index 1 stands for anonymous and for active FTP, and
            // index 0 for the opposite.
            const auto at = static_cast<std::size_t>(index);
            if (name == "connect.protocol")
                model.setMode(TransferProtocol::allCases()[at]);
            else if (name == "connect.authentication")
                model.setAnonymous(index == 1);
            else if (name == "connect.filenameEncoding")
                model.setFilenameEncoding(FTPFilenameEncoding::allCases()[at]);
            else if (name == "connect.dataConnection")
                model.setActiveFTP(index == 1);
        });
        return;
    }
    // A radio group's control is a plain QWidget, recognised by the button group inside it.
    if (auto* group = control->findChild<QButtonGroup*>()) {
        connect(group, &QButtonGroup::idClicked, this, [&model](int id) {
            // Must keep the order of the row's options: id 0 selects the password method and id 3
            // the agent. An id beyond the table makes at() throw.
            static const std::array<SiteSignInMethod, 4> methods = {
                SiteSignInMethod::password, SiteSignInMethod::privateKey,
                SiteSignInMethod::interactive, SiteSignInMethod::agent};
            model.setSignInMethod(methods.at(static_cast<std::size_t>(id)));
        });
        return;
    }
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // clicked, unlike toggled, stays silent when apply() calls setChecked().
        connect(box, &QCheckBox::clicked, this, [name, &model](bool checked) {
            if (name == "connect.saveSite")
                model.setSaveSite(checked);
            else if (name == "connect.remember")
                model.setRemember(checked);
            else if (name == "connect.plainConsent")
                model.setPlainConsent(checked);
        });
        return;
    }
    if (auto* arrow = qobject_cast<QToolButton*>(control)) {
        connect(arrow, &QToolButton::clicked, this,
                [&model](bool checked) { model.setAdvanced(checked); });
        return;
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        if (name == "connect.pasteURL")
            connect(button, &QPushButton::clicked, this, &ConnectDialog::pasteURL);
        else if (name == "connect.keyFile")
            connect(button, &QPushButton::clicked, this, &ConnectDialog::choosePrivateKey);
    }
}

void ConnectDialog::refresh() {
    // Raised while the controls are being written, so that signals set off by those writes do not
    // reach the model as user input.
    applying_ = true;
    for (const ConnectFormRow& row : connectFormRows(model_))
        apply(row);
    advancedContent_->setVisible(model_.advanced());
    const bool busy = model_.busy();
    activity_->setVisible(busy);
    status_->setVisible(busy);
    status_->setText(text(model_.statusText()));
    connectButton_->setText(text(model_.connectTitle()));
    // The button is enabled only while the model names no blocker.
    connectButton_->setEnabled(!model_.connectBlocker());
    // Plain FTP never connects on Return, so a stray key press sends
    // nothing in the clear.
    connectButton_->setDefault(model_.connectIsDefault());
    applying_ = false;
    // Comes after the rows are applied, because the height depends on which of them are shown.
    fitFormArea();
    // Keeps one alert in step with the notice. An alert already open is left as it is, and one
    // whose notice has gone is closed with no button clicked.
    if (model_.failureNotice() && !alert_)
        showFailureAlert();
    else if (!model_.failureNotice() && alert_)
        alert_->done(0);
    showIdentityReview();
}

void ConnectDialog::setTrustedServersOpener(std::function<void()> opener) {
    // Passed to a review when it is created, so a later change does not affect one already open.
    openTrustedServers_ = std::move(opener);
}

void ConnectDialog::showIdentityReview() {
    const auto& presented = model_.presented();
    // A review is out of date when the model presents nothing or presents another id; in the
    // second case the code below opens its replacement in the same call.
    if (review_ && (!presented || review_->key().id != presented->id)) {
        // Closed for the model, which has moved on already.
        QPointer<ConnectIdentityReview> old = std::exchange(review_, nullptr);
        // review_ was emptied first, so a refresh set off by this closing does not find the old
        // review still current. Deletion is deferred because the call may come from within one of
        // the review's own signals.
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    // The constructor refreshes before the dialog is shown, and a review must not open over a
    // hidden parent. One that is already up for the same id is kept.
    if (!presented || review_ || !isVisible())
        return;
    review_ = new ConnectIdentityReview(model_, *presented, openTrustedServers_, this);
    review_->open();
}

void ConnectDialog::apply(const ConnectFormRow& row) {
    // Throws for a name that build() did not see, so the model may change a row's state but must
    // not introduce new rows later.
    QWidget* control = controls_.at(row.objectName);
    control->setVisible(row.shown);
    control->setEnabled(row.enabled);
    // An empty text leaves the earlier accessible name in place instead of clearing it.
    if (!row.accessibleName.empty())
        control->setAccessibleName(text(row.accessibleName));
    if (!row.accessibleDescription.empty())
        control->setAccessibleDescription(text(row.accessibleDescription));
    if (const auto label = labels_.find(row.objectName); label != labels_.end()) {
        label->second->setText(text(row.label));
        label->second->setVisible(row.shown);
        label->second->setEnabled(row.enabled);
    }
    switch (row.kind) {
    case Kind::picker: {
        auto* combo = static_cast<QComboBox*>(control);
        // Items are renamed in place, and only when their text differs, instead of the list being
        // rebuilt.
        for (std::size_t i = 0; i < row.options.size(); ++i)
            if (combo->itemText(static_cast<int>(i)) != text(row.options[i]))
                combo->setItemText(static_cast<int>(i), text(row.options[i]));
        combo->setCurrentIndex(row.selected);
        break;
    }
    case Kind::radioGroup:
        // An id that no button carries gives null, and the current choice then stays.
        if (QAbstractButton* chosen = control->findChild<QButtonGroup*>()->button(row.selected))
            chosen->setChecked(true);
        break;
    case Kind::textField:
    case Kind::secureField:
        static_cast<QLineEdit*>(control)->setPlaceholderText(text(row.placeholder));
        applyFieldText(row, control);
        break;
    case Kind::button:
        static_cast<QPushButton*>(control)->setText(text(row.text));
        break;
    case Kind::toggle: {
        auto* box = static_cast<QCheckBox*>(control);
        box->setText(text(row.text));
        box->setChecked(row.checked);
        break;
    }
    case Kind::note:
        static_cast<QLabel*>(control)->setText(text(row.text));
        break;
    case Kind::disclosure: {
        auto* arrow = static_cast<QToolButton*>(control);
        arrow->setText(text(row.text));
        arrow->setChecked(row.checked);
        arrow->setArrowType(row.checked ? Qt::DownArrow : Qt::RightArrow);
        break;
    }
    case Kind::progress:
    case Kind::divider:
        break;
    }
}

void ConnectDialog::applyFieldText(const ConnectFormRow& row, QWidget* control) {
    auto* edit = static_cast<QLineEdit*>(control);
    const std::string& name = row.objectName;
    // Stays empty for a name not listed below, which would blank the field on each refresh.
    QString value;
    if (name == "connect.host")
        value = text(model_.host());
    else if (name == "connect.port")
        value = text(model_.port());
    else if (name == "connect.username")
        value = text(model_.username());
    else if (name == "connect.password")
        value = text(model_.password().text());
    else if (name == "connect.siteName")
        value = text(model_.siteName());
    else if (name == "connect.fingerprint")
        value = text(model_.expectedFingerprint());
    else if (name == "connect.startingDirectory")
        value = text(model_.initialDirectory());
    // Only a real change: rewriting the same text would move the cursor.
    if (edit->text() != value)
        edit->setText(value);
}

// Gives the form its natural height up to a limit derived from the screen, and lets it scroll
// beyond that.
void ConnectDialog::fitFormArea() {
    // Stays empty when the workspace has no window, its parent is no widget or no screen is known;
    // formHeightLimit() takes that case too.
    std::optional<int> available;
    // The workspace's window is a child of the widget that is the window.
    if (WorkspaceWindow* window = model_.workspace().workspaceWindow())
        if (auto* widget = qobject_cast<QWidget*>(window->parent()))
            if (QScreen* screen = widget->screen())
                available = screen->availableGeometry().height();
    const int limit = ConnectSheetModel::formHeightLimit(available);
    // Brings the layout up to date first, so the size hint reflects rows that were shown or hidden
    // a moment ago.
    form_->layout()->activate();
    const int natural = form_->layout()->sizeHint().height();
    // With a limit of 600, a form of 450 gets 450 and no scroll bar, while one of 800 gets 600 and
    // scrolls.
    formArea_->setFixedHeight(std::min(natural, limit));
    adjustSize();
}

// Carries the model's wish to the controls. If the model wants no input focused, the field that
// has the focus gives it up; focus on a button is left alone unless an input is named.
void ConnectDialog::moveFocus() {
    const std::optional<ConnectInput> input = model_.focusedInput();
    for (const ConnectFormRow& row : connectFormRows(model_)) {
        if (!row.input)
            continue;
        QWidget* field = controls_.at(row.objectName);
        if (row.input == input)
            field->setFocus(Qt::OtherFocusReason);
        else if (!input && field->hasFocus())
            field->clearFocus();
    }
}

void ConnectDialog::trackFocus(QWidget* now) {
    // Null means the application has lost the focus. An alert or chooser is a window of its own
    // and so does not count as inside this one. In both cases the model keeps the input it last
    // noted.
    if (!now || !isAncestorOf(now))
        return;
    // Remains empty when the focus is on something inside the dialog that is not an input, such as
    // a button, and the model is told so.
    std::optional<ConnectInput> input;
    for (const ConnectFormRow& row : connectFormRows(model_))
        if (row.input && controls_.at(row.objectName) == now)
            input = row.input;
    model_.noteFocusedInput(input);
}

// open() returns at once, so the outcome is handled in the finished handler, which runs for a
// clicked button and for the close made by refresh() alike.
void ConnectDialog::showFailureAlert() {
    auto* box = new QMessageBox(this);
    box->setObjectName("connect.failure");
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(text(model_.alertTitle()));
    box->setText(text(model_.alertTitle()));
    box->setInformativeText(text(model_.alertMessage()));
    box->setTextFormat(Qt::PlainText);
    // The format does not reach the label of the informative text.
    if (auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
        message->setTextFormat(Qt::PlainText);
    QPushButton* copy = box->addButton("Copy Details", QMessageBox::ActionRole);
    QPushButton* review = box->addButton("Review Connection", QMessageBox::AcceptRole);
    box->setDefaultButton(review);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, copy, review] {
        // Matches neither button when refresh() closed the box, so nothing is copied and the model
        // is told that no review was asked for.
        QAbstractButton* clicked = box->clickedButton();
        // Cleared before the model is told, so that a refresh caused by closeFailureAlert() sees
        // no alert and can open one for a new notice.
        alert_.clear();
        box->deleteLater();
        // The details are copied while the model still has them, ahead of closeFailureAlert().
        if (clicked == copy)
            QGuiApplication::clipboard()->setText(text(model_.copiedDetails()));
        model_.closeFailureAlert(clicked == review);
    });
    alert_ = box;
    box->open();
}

void ConnectDialog::choosePrivateKey() {
    auto* chooser = new QFileDialog(this);
    // The model may decline by returning nothing. The chooser has not been shown by then, so it
    // can be deleted directly.
    const std::optional<ConnectSheetModel::KeyChoice> choice = model_.beginKeyChoice(chooser);
    if (!choice) {
        delete chooser;
        return;
    }
    chooser->setObjectName("connect.keyChooser");
    // The dialog built by Qt, the same on every desktop, so the settings
    // below hold everywhere.
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setLabelText(QFileDialog::Accept, "Choose");
    chooser->setWindowTitle("Choose the private key for this SFTP account.");
    // Keys live in a hidden folder the chooser does not show.
    const QDir keys(QDir::homePath() + "/.ssh");
    if (keys.exists())
        chooser->setDirectory(keys);
    // On the sheet when the workspace has a window, else over everything.
    chooser->setWindowModality(model_.workspace().workspaceWindow() ? Qt::WindowModal
                                                                    : Qt::ApplicationModal);
    // The decision runs on a later turn, when the model may be gone; the pointer turns null in
    // that case, and the posted step checks it again.
    QPointer<ConnectSheetModel> model(&model_);
    connect(chooser, &QFileDialog::finished, this, [model, chooser, choice](int result) {
        // Stays empty when the chooser is cancelled. finishKeyChoice() is called even then, so the
        // choice begun above is always brought to an end while the model lives.
        std::optional<std::string> path;
        const QStringList chosen = chooser->selectedFiles();
        // encodeName() gives the bytes the file system uses for the name, which need not be UTF-8.
        if (result == QDialog::Accepted && !chosen.isEmpty())
            path = QFile::encodeName(chosen.first()).toStdString();
        chooser->deleteLater();
        // Decided on a later turn, once the chooser has closed.
        if (model)
            postTo(model.data(), [model, choice, path] {
                if (model)
                    model->finishKeyChoice(*choice, path);
            });
    });
    chooser->open();
}

void ConnectDialog::pasteURL() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    // The false flag marks the text as pasted and not typed into the server field, so an
    // unreadable address raises a notice instead of being ignored.
    model_.importAddress(data->text().toStdString(), false);
}

} // namespace tervalane
