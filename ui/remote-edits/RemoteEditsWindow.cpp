/*
 * Builds the widgets once in the constructor and afterwards redraws them from the window model:
 * its changed signal runs update(), which sets visibility, texts and enabled states and then
 * brings the sheets and the alert in line. Input goes the other way, from buttons, menu, keys and
 * table to the window model, its controller or the workspace. The selection itself lives in the
 * workspace; followSelection() copies it into the table under the following_ flag, so that it is
 * not written straight back.
 */
#include "ui/remote-edits/RemoteEditsWindow.h"

#include "ui/editors/EditorPickerDialog.h"
#include "ui/main/UnavailableContentView.h"
#include "ui/remote-edits/PublishEditSheet.h"
#include "ui/remote-edits/RemoteEditManagementSheet.h"
#include "ui/remote-edits/RemoteEditTexts.h"
#include "ui/remote-edits/RemoteEditWindowBinding.h"
#include "ui/remote-edits/RemoteEditsTableModel.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tervalane {

namespace {

using Action = RemoteEditManagement::Action;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A QLabel otherwise detects rich text by itself; with the plain format, names and messages
// containing markup characters appear as they are.
QLabel* plain(QWidget* parent, bool selectable = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A range from 0 to 0 makes the bar show that something is going on, without a percentage.
QProgressBar* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 16);
    return bar;
}

// A picker shown as a dialog, cancelled only while it is still up.
class DialogPicker final : public EditorPicker {
public:
    explicit DialogPicker(EditorPickerDialog* dialog) : dialog_(dialog) {}
    void cancel() override {
        if (dialog_)
            dialog_->cancel();
    }

private:
    // Does not own the dialog. The pointer turns null when the dialog is destroyed, so a late
    // cancel() does nothing.
    QPointer<EditorPickerDialog> dialog_;
};

} // namespace

// Members are initialised in the order the class declares them, and the initialisers rely on it:
// activity_ must exist before progressRow_ takes it as parent, progressRow_ before phase_, and
// statusBar_ before account_ and reconnect_. The objects are owned through their Qt parents.
RemoteEditsWindow::RemoteEditsWindow(WorkspaceModel& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace), model_(new RemoteEditsWindowModel(workspace, this)),
      rows_(new RemoteEditsTableModel(workspace, this)), table_(new QTableView(this)),
      loadingOverlay_(new QWidget(this)),
      emptyOverlay_(new UnavailableContentView(
          QStringLiteral("No Remote Edits"), QStringLiteral("pencil"),
          QStringLiteral("Select a server file in the workspace and choose File > Edit With…."),
          QString(), this)),
      actions_(new QPushButton(QStringLiteral("Actions"), this)), actionsMenu_(new QMenu(this)),
      openIn_(new QPushButton(this)),
      openWith_(new QPushButton(QStringLiteral("Open With…"), this)),
      openingSpinner_(spinner(this)),
      publish_(new QPushButton(QStringLiteral("Publish Changes…"), this)),
      activity_(new QWidget(this)), progressRow_(new QWidget(activity_)),
      phase_(plain(progressRow_)), notice_(plain(activity_, true)), statusDivider_(divider(this)),
      statusBar_(new QWidget(this)), account_(plain(statusBar_, true)),
      reconnect_(plain(statusBar_)) {
    setObjectName(QStringLiteral("remoteEdits.window"));
    setWindowTitle(QStringLiteral("Remote Edits"));
    setMinimumSize(620, 300);

    // The table, with its placeholders centred over it.
    table_->setModel(rows_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at most, to match the single selected id kept in the workspace.
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row numbers double as positions in the workspace's edit list, so the table has to keep that
    // order.
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setShowGrid(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionsClickable(false);
    table_->setColumnWidth(RemoteEditsTableModel::file, 220);
    table_->setColumnWidth(RemoteEditsTableModel::server, 160);
    table_->setFrameShape(QFrame::NoFrame);
    // Lets eventFilter() see the table's keys before the table does.
    table_->installEventFilter(this);
    auto* loadingLayout = new QHBoxLayout(loadingOverlay_);
    loadingLayout->addWidget(spinner(loadingOverlay_));
    QLabel* loadingText = plain(loadingOverlay_);
    loadingText->setText(QStringLiteral("Loading working copies…"));
    loadingLayout->addWidget(loadingText);
    auto* listArea = new QGridLayout;
    // The three share one grid cell and so lie over each other. update() shows at most one of the
    // two placeholders.
    listArea->addWidget(table_, 0, 0);
    listArea->addWidget(loadingOverlay_, 0, 0, Qt::AlignCenter);
    listArea->addWidget(emptyOverlay_, 0, 0, Qt::AlignCenter);

    // The command bar.
    actions_->setMenu(actionsMenu_);
    actions_->setAutoDefault(false);
    // The entries are rebuilt at each opening, so their enabled states need no upkeep in update().
    connect(actionsMenu_, &QMenu::aboutToShow, this, &RemoteEditsWindow::buildActionsMenu);
    openIn_->setAutoDefault(false);
    openWith_->setAutoDefault(false);
    openingSpinner_->setAccessibleName(QStringLiteral("Opening editor"));
    // Prominent, yet never the default: Return in the list opens an editor.
    publish_->setAutoDefault(false);
    publish_->setDefault(false);
    QFont prominent = publish_->font();
    prominent.setBold(true);
    publish_->setFont(prominent);
    auto* commands = new QHBoxLayout;
    commands->setContentsMargins(12, 12, 12, 12);
    commands->setSpacing(8);
    commands->addWidget(actions_);
    commands->addWidget(openIn_);
    commands->addWidget(openWith_);
    commands->addWidget(openingSpinner_);
    commands->addStretch(1);
    commands->addWidget(publish_);

    connect(openIn_, &QPushButton::clicked, this, [this] {
        // The edit and the editor the button was drawn for; the model
        // checks that both still hold.
        if (drawnEdit_ && drawnEditor_)
            model_->openInPreferredEditor(*drawnEdit_, *drawnEditor_);
    });
    // Reads the selection at the click and not at the drawing: no particular editor was promised
    // on this button, so there is nothing to compare.
    connect(openWith_, &QPushButton::clicked, this, [this] {
        if (const std::optional<RemoteEdit> edit = model_->current())
            model_->chooseEditor(*edit);
    });
    connect(publish_, &QPushButton::clicked, model_, &RemoteEditsWindowModel::beginPublishing);

    // The housekeeping controller's activity.
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    progressLayout->addWidget(spinner(progressRow_));
    progressLayout->addWidget(phase_);
    progressLayout->addStretch(1);
    auto* stop = new QPushButton(QStringLiteral("Stop"), progressRow_);
    stop->setAutoDefault(false);
    progressLayout->addWidget(stop);
    connect(stop, &QPushButton::clicked, this, [this] { model_->management().stop(); });
    notice_->setForegroundRole(QPalette::PlaceholderText);
    notice_->setWordWrap(true);
    auto* activityLayout = new QVBoxLayout(activity_);
    activityLayout->setContentsMargins(12, 0, 12, 8);
    activityLayout->addWidget(progressRow_);
    activityLayout->addWidget(notice_);

    // The status bar of the selected copy.
    statusBar_->setFixedHeight(25);
    auto* statusLayout = new QHBoxLayout(statusBar_);
    statusLayout->setContentsMargins(12, 0, 12, 0);
    reconnect_->setText(QStringLiteral("Reconnect to publish"));
    // Both captions get 85 percent of their font's point size, so 10 points become 8.5.
    for (QLabel* label : {account_, reconnect_}) {
        QFont caption = label->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label->setFont(caption);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    // With its width hint ignored, a long account line cannot force the window wider. The label
    // takes the room reconnect_ leaves, and the tooltip set in update() holds the whole line.
    account_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLayout->addWidget(account_, 1);
    statusLayout->addWidget(reconnect_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(listArea, 1);
    layout->addWidget(divider(this));
    layout->addLayout(commands);
    layout->addWidget(activity_);
    layout->addWidget(statusDivider_);
    layout->addWidget(statusBar_);

    // The housekeeping controller hears of the window hosting this content;
    // editor attempts and pickers attach to the same window.
    new RemoteEditWindowBinding(model_->management(), *this);
    // Looked up after the binding has been constructed, and among direct children only. If none is
    // found the model gets a null window, usableWindow() is false and no editor attempt can begin.
    auto* window = findChild<WidgetWorkspaceWindow*>(QString(), Qt::FindDirectChildrenOnly);
    model_->setWindow(window);
    model_->setPickerPresenter([](WorkspaceWindow& shown, const std::string& title,
                                  const std::string& fileName, EditorPicker::Completion completion)
                                   -> std::shared_ptr<EditorPicker> {
        auto* widget = qobject_cast<WidgetWorkspaceWindow*>(&shown);
        // Matching by extension derives the type from the name alone, without opening a file. A
        // name such as notes.txt gives text/plain.
        const QString type =
            QMimeDatabase().mimeTypeForFile(text(fileName), QMimeDatabase::MatchExtension).name();
        EditorPickerDialog* dialog =
            EditorPickerDialog::present(widget ? widget->widget() : nullptr, text(title), QString(),
                                        type, std::move(completion));
        // chooseEditor() takes the null picker as the end of the attempt and enables the commands
        // again.
        if (!dialog)
            return nullptr;
        return std::make_shared<DialogPicker>(dialog);
    });

    connect(model_, &RemoteEditsWindowModel::changed, this, &RemoteEditsWindow::update);
    // A model reset drops the table's current row without a selection signal, so the row is set
    // again from the workspace's id.
    connect(rows_, &QAbstractItemModel::modelReset, this, &RemoteEditsWindow::followSelection);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& index) {
                // The current row is then being moved to match the workspace, so there is nothing
                // to write back.
                if (following_)
                    return;
                workspace_.setSelectedRemoteEditID(rows_->idAt(index.row()));
            });
    // The signals report later changes only, so the first state is drawn here, once the widgets
    // and the model's window are in place.
    update();
}

// Left to the base class, the children could be destroyed with model_ going before the sheets,
// which were created later. Either pointer may be null, which delete accepts.
RemoteEditsWindow::~RemoteEditsWindow() {
    // The sheets report their closing to a model that is still whole.
    delete managementSheet_.data();
    delete publishSheet_.data();
}

void RemoteEditsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
}

// A spontaneous hide comes from the window system, for example on minimising, and leaves the
// refresh loop and a running editor attempt alone. A hide by the program itself ends both through
// disappear().
void RemoteEditsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        model_->disappear();
}

// The menu opens from actions_, which is enabled only while canManage() holds, so the entries test
// just their own conditions. A pending local operation turns off discarding, cleaning up and
// trashing, and is the one case in which Finish Local Recovery is on.
void RemoteEditsWindow::buildActionsMenu() {
    // Deletes the actions the menu owns from its last opening, and their connections with them.
    actionsMenu_->clear();
    const auto add = [this](const QString& title, const char* symbol, bool enabled,
                            std::function<void(const RemoteEdit&)> run) {
        QAction* item = actionsMenu_->addAction(QString());
        TervalaneMenuLabel{title, QString::fromLatin1(symbol)}.applyTo(*item);
        item->setEnabled(enabled);
        // The selection is read again when the entry is triggered, not when the menu was built,
        // and nothing runs if it has gone.
        connect(item, &QAction::triggered, this, [this, run = std::move(run)] {
            if (const std::optional<RemoteEdit> edit = model_->current())
                run(*edit);
        });
    };
    // Builds a handler for one action. The action is captured by value, because the parameter no
    // longer exists when the entry is triggered.
    const auto prepare = [this](Action action) {
        return [this, action](const RemoteEdit& edit) {
            model_->management().prepare(action, edit);
        };
    };
    const std::optional<RemoteEdit> edit = model_->current();
    add(QStringLiteral("Show in File Manager"), "magnifyingglass", true,
        [this](const RemoteEdit& edit) { model_->showInFileManager(edit); });
    add(QStringLiteral("Export Local Copy…"), "square.and.arrow.up", true,
        prepare(Action::exportCopy));
    actionsMenu_->addSeparator();
    add(QStringLiteral("Discard Changes…"), "arrow.uturn.backward", model_->canDiscard(),
        prepare(Action::discard));
    add(QStringLiteral("Clean Up Published Versions…"), "clock.arrow.circlepath",
        model_->canClean() && model_->hasOldPublications(), prepare(Action::cleanPublications));
    add(QStringLiteral("Move Working Copy to Trash…"), "trash", model_->canClean(),
        prepare(Action::trash));
    actionsMenu_->addSeparator();
    add(QStringLiteral("Finish Local Recovery…"), "arrow.clockwise",
        edit && edit->localOperation.has_value(), prepare(Action::recover));
}

// Hides QWidget::update(), so within this class the name means this full redraw from the model and
// not a repaint request.
void RemoteEditsWindow::update() {
    const bool empty = workspace_.edits().empty();
    table_->setAlternatingRowColors(!empty);
    // Neither placeholder covers existing rows: while copies are listed, a reload leaves the table
    // visible and usable.
    loadingOverlay_->setVisible(model_->loading() && empty);
    emptyOverlay_->setVisible(!model_->loading() && empty);
    followSelection();

    const std::optional<RemoteEdit> edit = model_->current();
    const bool manage = model_->canManage();
    // A pending local operation blocks opening but not the Actions button, since recovery is
    // started from its menu.
    const bool opens = manage && edit && !edit->localOperation;
    actions_->setEnabled(manage);
    drawnEdit_ = edit;
    // Without a preferences snapshot or a matching rule there is no editor, and the button is
    // hidden rather than disabled.
    drawnEditor_ = edit ? model_->preferredEditor(*edit) : std::nullopt;
    openIn_->setVisible(drawnEditor_.has_value());
    if (drawnEditor_) {
        const QString title = QStringLiteral("Open in ") + text(drawnEditor_->displayName);
        // A title wider than 220 pixels loses its middle and keeps its start and end. The tooltip
        // has it in full.
        openIn_->setText(openIn_->fontMetrics().elidedText(title, Qt::ElideMiddle, 220));
        openIn_->setToolTip(title);
    }
    openIn_->setEnabled(opens);
    openWith_->setEnabled(opens);
    openingSpinner_->setVisible(model_->opening());
    publish_->setEnabled(edit && model_->canPublish(*edit));

    const RemoteEditManagement& management = model_->management();
    // While a request exists its sheet is up, so the progress row is kept for work that has no
    // sheet.
    const bool working = management.busy() && !management.request();
    progressRow_->setVisible(working);
    phase_->setText(text(management.phase()));
    // A notice gives way to the progress row and appears, if still set, once the work is done.
    notice_->setVisible(!working && management.notice());
    notice_->setText(text(management.notice().value_or(std::string())));
    activity_->setVisible(working || management.notice());

    statusDivider_->setVisible(edit.has_value());
    statusBar_->setVisible(edit.has_value());
    if (edit) {
        const QString line = text(remoteEditAccountLine(*edit));
        account_->setText(line);
        account_->setToolTip(line);
        reconnect_->setVisible(model_->asksToReconnect(*edit));
    }

    // These come last because opening or closing a sheet may change the model and enter update()
    // again, which then finds the other widgets already set.
    presentSheets();
    presentAlert();
}

// Copies the workspace's selection into the table; an absent or unknown id is row -1 and clears
// it. Current row and highlighting are both compared, so a row that is current but no longer
// highlighted is selected again, while a table already in line is not touched.
void RemoteEditsWindow::followSelection() {
    const int row = rows_->rowOf(workspace_.selectedRemoteEditID());
    const QModelIndex current = table_->selectionModel()->currentIndex();
    if (row == (current.isValid() ? current.row() : -1) &&
        (row < 0 || table_->selectionModel()->isRowSelected(row)))
        return;
    // Without the flag, clear() would report an invalid current row, idAt() would turn it into no
    // id, and an id the rows do not contain would be erased from the workspace.
    following_ = true;
    if (row < 0)
        table_->selectionModel()->clear();
    else
        table_->selectionModel()->setCurrentIndex(
            rows_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    following_ = false;
}

// Opens a sheet when its request appears and closes it when the request goes. A sheet already up
// is left alone, so it keeps the edit or request it was built with.
void RemoteEditsWindow::presentSheets() {
    const std::optional<RemoteEdit>& review = model_->review();
    if (review && !publishSheet_) {
        publishSheet_ = new PublishEditSheet(*model_, *review, this);
        publishSheet_->setAttribute(Qt::WA_DeleteOnClose);
        publishSheet_->open();
    } else if (!review && publishSheet_) {
        PublishEditSheet* sheet = publishSheet_.data();
        // Dropped before close(), because closing may lead back into this method, which must then
        // find no sheet to close a second time.
        publishSheet_.clear();
        sheet->close();
    }

    const std::optional<RemoteEditManagement::Request>& request = model_->management().request();
    if (request && !managementSheet_) {
        managementSheet_ = new RemoteEditManagementSheet(model_->management(), *request, this);
        // Closing deletes the sheet, which turns managementSheet_ null and lets the next request
        // open a new one.
        managementSheet_->setAttribute(Qt::WA_DeleteOnClose);
        managementSheet_->open();
    } else if (!request && managementSheet_) {
        // Cleared by the controller: the sheet goes, reporting its closing.
        RemoteEditManagementSheet* sheet = managementSheet_.data();
        managementSheet_.clear();
        sheet->close();
    }
}

// One alert at a time: while a box is up another text opens no second one, and the box keeps the
// text it was created with.
void RemoteEditsWindow::presentAlert() {
    const std::optional<std::string>& issue = model_->issue();
    if (!issue || alert_)
        return;
    alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remote Edits"), text(*issue),
                             QMessageBox::Ok, this);
    alert_->setObjectName(QStringLiteral("remoteEdits.alert"));
    alert_->setTextFormat(Qt::PlainText);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // Closed in whatever way, the text is done with.
    connect(alert_, &QDialog::finished, this, [this] { model_->clearIssue(); });
    alert_->open();
}

// qobject_cast gives null for a null pointer, so an application without a focused widget counts as
// having no text editor in focus.
bool RemoteEditsWindow::textEditorHasFocus() const {
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus);
}

// Returning true swallows a key and false hands it on to the table. Return is handed on when no
// editor can be opened, while Delete and Backspace are swallowed even when trashing is not
// available, so the table does not act on them.
bool RemoteEditsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != table_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<RemoteEdit> edit = model_->current();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (!model_->canManage() || !edit || edit->localOperation || textEditorHasFocus())
            return false;
        model_->chooseEditor(*edit);
        return true;
    }
    if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
        // canClean() admits only the states ready and published, so the key does not offer to
        // trash a copy whose review says changed.
        if (model_->canManage() && model_->canClean() && edit && !textEditorHasFocus())
            model_->management().prepare(Action::trash, *edit);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tervalane
