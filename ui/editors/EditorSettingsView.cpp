/*
 * Shows the saved editor preferences as a form, or as a recovery page when they cannot be read,
 * and turns clicks into calls on the shared model. Choosing an application takes several steps:
 * beginChoice or the extension sheet records a Choice, present opens the picker, apply reads the
 * picked application asynchronously and writes it, and endChoice clears the Choice. The later
 * steps carry the Choice's id, so a late callback whose Choice is gone or replaced changes no
 * settings. redraw derives the widgets from the model and the state fields, and hiding the pane
 * cancels a choice under way.
 */
#include "ui/editors/EditorSettingsView.h"

#include "ui/editors/EditorExtensionSheet.h"
#include "ui/editors/EditorPickerDialog.h"
#include "workspace/EditorApplicationWork.h"
#include "workspace/EditorPreferencesModel.h"

#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tervalane {
namespace {

// Row 0 of the default-editor combo, which redraw adds first whether or not a default is saved.
enum DefaultRow { askRow = 0 };
// Doubles as the row's identity: its index is 2 without a saved default and 3 with one, so
// defaultActivated compares the text instead.
const QString chooseText = QStringLiteral("Choose Application…");

// The label is created without a parent; the layout the caller puts it in must give it one.
QLabel* secondary(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Builds both pages once; later changes go through redraw. The closing redraw runs while visible_
// is still false, so the rule buttons stay disabled until showEvent.
EditorSettingsView::EditorSettingsView(EditorPreferencesModel& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences), sections_(new QStackedLayout(this)),
      readFailure_(secondary({})), form_(new QWidget), defaultEditor_(new QComboBox),
      checking_(new QLabel(tr("Checking editor…"))), rules_(new QTableWidget(0, 2)),
      noRules_(secondary(tr("No editor rules"))), add_(new QPushButton(tr("Add Rule…"))),
      change_(new QPushButton(tr("Change Editor…"))), remove_(new QPushButton(tr("Remove"))) {
    setObjectName("editors.pane");

    auto* unavailable = new QWidget;
    auto* unavailableLayout = new QVBoxLayout(unavailable);
    auto* headline = new QLabel(tr("Editor Settings Unavailable"));
    QFont font = headline->font();
    font.setBold(true);
    headline->setFont(font);
    unavailableLayout->addWidget(headline);
    readFailure_->setObjectName("editors.readFailure");
    unavailableLayout->addWidget(readFailure_);
    auto* recovery = new QHBoxLayout;
    auto* tryAgain = new QPushButton(tr("Try Again"));
    tryAgain->setObjectName("editors.tryAgain");
    auto* reset = new QPushButton(tr("Reset Editor Settings…"));
    reset->setObjectName("editors.reset");
    recovery->addWidget(tryAgain);
    recovery->addWidget(reset);
    recovery->addStretch();
    unavailableLayout->addLayout(recovery);
    unavailableLayout->addStretch();
    // The order of the two addWidget calls on sections_ matters: this page gets index 0 and the
    // form index 1, the numbers redraw switches between.
    sections_->addWidget(unavailable);

    auto* formLayout = new QVBoxLayout(form_);
    auto* external = new QGroupBox(tr("External Editing"));
    auto* externalLayout = new QVBoxLayout(external);
    auto* defaultRow = new QHBoxLayout;
    defaultRow->addWidget(new QLabel(tr("Default editor")));
    defaultEditor_->setObjectName("editors.default");
    defaultRow->addWidget(defaultEditor_, 1);
    externalLayout->addLayout(defaultRow);
    checking_->setObjectName("editors.checking");
    externalLayout->addWidget(checking_);
    formLayout->addWidget(external);

    auto* ruleBox = new QGroupBox(tr("File Extension Rules"));
    auto* ruleLayout = new QVBoxLayout(ruleBox);
    rules_->setObjectName("editors.rules");
    rules_->setHorizontalHeaderLabels({tr("File Extension"), tr("Editor")});
    rules_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rules_->setSelectionMode(QAbstractItemView::SingleSelection);
    rules_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rules_->verticalHeader()->hide();
    rules_->horizontalHeader()->setStretchLastSection(true);
    rules_->horizontalHeader()->setMinimumSectionSize(100);
    rules_->setColumnWidth(0, 150);
    rules_->setTextElideMode(Qt::ElideMiddle);
    rules_->setFixedHeight(160);
    // Return and Delete reach the table itself rather than this pane, so eventFilter picks them up
    // there.
    rules_->installEventFilter(this);
    auto* overlay = new QVBoxLayout(rules_->viewport());
    noRules_->setObjectName("editors.noRules");
    noRules_->setAlignment(Qt::AlignCenter);
    // The label covers the table's viewport, so without this it would take the clicks meant for
    // the table.
    noRules_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->addWidget(noRules_);
    ruleLayout->addWidget(rules_);
    auto* buttons = new QHBoxLayout;
    add_->setObjectName("editors.add");
    change_->setObjectName("editors.change");
    remove_->setObjectName("editors.remove");
    buttons->addWidget(add_);
    buttons->addWidget(change_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    ruleLayout->addLayout(buttons);
    ruleLayout->addWidget(
        secondary(tr("Rules override the default for the final filename extension.")));
    formLayout->addWidget(ruleBox);
    formLayout->addWidget(secondary(tr("Edit With… and Open With… choose an app for one use. "
                                       "Publishing changes continues to require your review.")));
    formLayout->addStretch();
    sections_->addWidget(form_);

    connect(&preferences_, &EditorPreferencesModel::changed, this, &EditorSettingsView::redraw);
    connect(defaultEditor_, &QComboBox::activated, this, &EditorSettingsView::defaultActivated);
    // Records the user's selection by extension rather than by row, because rows are rebuilt and
    // can move. redraw blocks the table's signals while it reselects, which keeps this handler
    // from calling it again without end.
    connect(rules_, &QTableWidget::itemSelectionChanged, this, [this] {
        int row = rules_->currentRow();
        auto items = rules_->selectedItems();
        selected_ =
            items.isEmpty() || row < 0 ? std::nullopt : std::optional(rules_->item(row, 0)->text());
        redraw();
    });
    connect(add_, &QPushButton::clicked, this, &EditorSettingsView::addRule);
    connect(change_, &QPushButton::clicked, this, &EditorSettingsView::changeCurrent);
    connect(remove_, &QPushButton::clicked, this, &EditorSettingsView::removeCurrent);
    connect(tryAgain, &QPushButton::clicked, &preferences_, &EditorPreferencesModel::reload);
    connect(reset, &QPushButton::clicked, this, &EditorSettingsView::requestReset);
    redraw();
}

EditorSettingsView::~EditorSettingsView() {
    cancelChoice();
}

// Gate for starting any change: the pane is shown, the model has a snapshot, and no choice,
// extension sheet, reset question or error alert is pending. Each of those states is a field, so
// whoever sets or clears one must call redraw for the buttons to follow.
bool EditorSettingsView::available() const {
    return visible_ && preferences_.snapshot() && !choice_ && !draft_ && !resetRevision_ && !issue_;
}

// Looks the selected extension up in the model's present settings, so the rule returned carries
// the application saved now, not the one at the time of the click. Returns nothing when there is
// no selection or its rule has gone.
std::optional<EditorRule> EditorSettingsView::currentRule() const {
    if (!selected_)
        return std::nullopt;
    for (const EditorRule& rule : preferences_.settings().rules)
        if (QString::fromStdString(rule.fileExtension) == *selected_)
            return rule;
    return std::nullopt;
}

// Prefers the active window and falls back to the pane's own. Null means a dialog must not open
// now, because the window is hidden or a modal dialog is already up.
QWidget* EditorSettingsView::usableWindow() const {
    QWidget* key = QApplication::activeWindow();
    if (!key)
        key = window();
    if (!key || !key->isVisible() || QApplication::activeModalWidget())
        return nullptr;
    return key;
}

// Brings every widget in line with the model and the state fields. It can be called at any time
// and changes no settings, but it may move selected_ when the list of extensions changes.
void EditorSettingsView::redraw() {
    const EditorPreferences& settings = preferences_.settings();
    sections_->setCurrentIndex(preferences_.readFailure() ? 0 : 1);
    readFailure_->setText(QString::fromStdString(preferences_.readFailure().value_or("")));

    // Clearing and refilling moves the current index, and the blocker keeps those moves from being
    // signalled as changes.
    const QSignalBlocker blockCombo(defaultEditor_);
    defaultEditor_->clear();
    defaultEditor_->addItem(tr("Ask Every Time"));
    if (settings.defaultEditor)
        defaultEditor_->addItem(QString::fromStdString(settings.defaultEditor->displayName));
    // Rows without a default are Ask 0, separator 1, Choose 2; with one they are Ask 0, editor 1,
    // separator 2, Choose 3.
    defaultEditor_->insertSeparator(defaultEditor_->count());
    defaultEditor_->addItem(chooseText);
    defaultEditor_->setCurrentIndex(settings.defaultEditor ? 1 : askRow);

    // Selection upkeep: keep the selected extension while it is listed, else
    // the first one.
    QStringList extensions;
    for (const EditorRule& rule : settings.rules)
        extensions << QString::fromStdString(rule.fileExtension);
    // Compares extensions alone. A rule whose application changed keeps its row and gets a new
    // name below, while an added, removed or reordered extension rebuilds the table.
    bool listChanged = rules_->rowCount() != extensions.size();
    for (int row = 0; !listChanged && row < extensions.size(); ++row)
        listChanged = rules_->item(row, 0)->text() != extensions[row];
    // Held to the end of the function: otherwise clearSelection would run the selection handler,
    // which would empty selected_ and call redraw again.
    const QSignalBlocker blockTable(rules_);
    if (listChanged) {
        // Must be read before the rows are cleared. It is false on the first fill of an empty
        // table with no selection, which then selects nothing.
        bool hadRows = rules_->rowCount() > 0 || selected_;
        rules_->setRowCount(0);
        for (const EditorRule& rule : settings.rules) {
            int row = rules_->rowCount();
            rules_->insertRow(row);
            rules_->setItem(row, 0,
                            new QTableWidgetItem(QString::fromStdString(rule.fileExtension)));
            QString name = QString::fromStdString(rule.application.displayName);
            auto* editor = new QTableWidgetItem(name);
            editor->setToolTip(name);
            rules_->setItem(row, 1, editor);
        }
        // With txt and md listed and md selected, removing md moves the selection to txt; adding
        // html instead leaves it on md.
        if (hadRows && (!selected_ || !extensions.contains(*selected_)))
            selected_ = extensions.isEmpty() ? std::nullopt : std::optional(extensions.first());
    } else {
        for (int row = 0; row < extensions.size(); ++row) {
            QString name = QString::fromStdString(settings.rules[row].application.displayName);
            rules_->item(row, 1)->setText(name);
            rules_->item(row, 1)->setToolTip(name);
        }
    }
    rules_->clearSelection();
    if (selected_)
        if (int row = extensions.indexOf(*selected_); row >= 0)
            rules_->selectRow(row);
    rules_->setAlternatingRowColors(!extensions.isEmpty());
    noRules_->setVisible(extensions.isEmpty());

    // The whole form is locked from the moment a Choice exists, so the checking label shows while
    // the picker is open as well as while the application is read.
    form_->setEnabled(!choice_);
    checking_->setVisible(bool(choice_));
    // The model's limit on rules is applied here by disabling Add; addRule itself does not test
    // it.
    add_->setEnabled(available() && settings.rules.size() < EditorPreferences::maximumRules);
    change_->setEnabled(available() && currentRule());
    remove_->setEnabled(available() && currentRule());
}

// visible_ is set before the reload, so a redraw triggered by the model already sees the pane as
// shown. The explicit redraw is needed because available() depends on visible_, even if the
// settings are the same.
void EditorSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    visible_ = true;
    preferences_.reload();
    redraw();
}

// Leaving the pane abandons the choice: cancelChoice also clears visible_, which makes pending
// callbacks give up.
void EditorSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cancelChoice();
}

// Return or Enter changes the selected rule's editor, and is passed on when there is no rule to
// change, the pane is busy or a text field has the focus. Delete and Backspace are consumed even
// when removeCurrent finds nothing to do.
bool EditorSettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rules_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QWidget* focus = QApplication::focusWidget();
            bool textEditing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                               qobject_cast<QPlainTextEdit*>(focus);
            if (!available() || !currentRule() || textEditing)
                return false;
            changeCurrent();
            return true;
        }
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
            removeCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorSettingsView::defaultActivated(int index) {
    // Copied before anything changes, since it is later handed to the model as the editor being
    // replaced.
    const auto shown = preferences_.settings().defaultEditor;
    bool choose = defaultEditor_->itemText(index) == chooseText;
    if (choose) {
        // The row acts, but is never shown as chosen.
        const QSignalBlocker blocker(defaultEditor_);
        defaultEditor_->setCurrentIndex(shown ? 1 : askRow);
    }
    if (!available())
        return;
    if (choose) {
        // The present default travels with the choice, so apply passes the editor shown when
        // choosing began, not one saved in the meantime.
        beginChoice(DefaultEditor{shown});
    } else if (index == askRow && shown) {
        // Choosing Ask when no default is saved writes nothing.
        try {
            preferences_.setDefault(std::nullopt, shown);
        } catch (const EditorPreferencesFailure& failure) {
            report(failure);
        }
    }
}

// Entry point for a default or a changed rule; a new rule gets its Choice from the extension sheet
// instead.
void EditorSettingsView::beginChoice(Purpose purpose) {
    if (!available())
        return;
    QWidget* key = usableWindow();
    if (!key)
        return;
    Uuid id = Uuid::random();
    // The Choice must be stored before present, which returns at once unless choice_ holds this
    // id.
    choice_ = Choice{id, std::move(purpose), key};
    present(id);
    redraw();
}

// Opens the picker for the pending Choice and routes its result: cancelling ends the Choice, a
// failure is reported first, and an application goes on to apply.
void EditorSettingsView::present(const Uuid& id) {
    if (!visible_ || !choice_ || choice_->id != id)
        return;
    QString message = std::visit(
        [](const auto& purpose) -> QString {
            using T = std::decay_t<decltype(purpose)>;
            if constexpr (std::is_same_v<T, DefaultEditor>)
                return tr("Use this application when a remote file has no editor rule.");
            else if constexpr (std::is_same_v<T, NewRule>)
                return tr("Use this application to edit .%1 files in Tervalane.")
                    .arg(purpose.fileExtension);
            else
                return tr("Use this application to edit .%1 files in Tervalane.")
                    .arg(QString::fromStdString(purpose.rule.fileExtension));
        },
        choice_->purpose);
    // The picker can outlast this view, so the completion holds a guarded pointer and not this.
    QPointer<EditorSettingsView> self(this);
    picker_ = EditorPickerDialog::present(
        choice_->window, tr("Choose an Editor"), message, QString(),
        [self, id](std::optional<EditorPicker::Result> result) {
            // Also drops a completion set off by cancelChoice, which has emptied picker_ before it
            // cancels the dialog.
            if (!self || !self->visible_ || !self->choice_ || self->choice_->id != id ||
                !self->picker_)
                return;
            self->picker_.clear();
            if (!result) {
                self->endChoice(id);
                return;
            }
            if (auto* failure = std::get_if<EditorPreferencesFailure>(&*result)) {
                self->report(*failure);
                self->endChoice(id);
                return;
            }
            self->apply(id, std::get<0>(*result));
        });
    // No picker appeared, so its completion will never run and the Choice must be ended here, or
    // the form would stay disabled.
    if (!picker_)
        endChoice(id);
}

// Reads the saved form of the picked application away from this call, then writes it according to
// the Choice's purpose. The view may be hidden or deleted while the read is awaited, so its state
// is checked again afterwards.
void EditorSettingsView::apply(const Uuid& id,
                               std::shared_ptr<const EditorApplicationAccess> access) {
    QPointer<EditorSettingsView> self(this);
    // The lambda captures nothing and takes its data as parameters: these are copied into the
    // coroutine frame, whereas captures would die with the closure when apply returns.
    auto task = [](QPointer<EditorSettingsView> self, Uuid id,
                   std::shared_ptr<const EditorApplicationAccess> access) -> QCoro::Task<> {
        std::optional<EditorApplication> application;
        std::optional<EditorPreferencesFailure> failure;
        try {
            auto call = EditorApplicationWork::perform(
                self.data(), [access] { return access->savedApplication(); });
            application = co_await call;
        } catch (const EditorPreferencesFailure& error) {
            failure = error;
        }
        // Evaluated again after each point where the pane may have changed: once after the await
        // and once before reporting.
        auto current = [&] {
            return self && self->visible_ && self->choice_ && self->choice_->id == id;
        };
        if (!current())
            co_return;
        if (application) {
            QWidget* window = self->choice_->window;
            // If the window the choice began in has closed or is hidden, nothing is written and
            // the Choice simply ends.
            if (window && window->isVisible()) {
                try {
                    std::visit(
                        [&](const auto& purpose) {
                            using T = std::decay_t<decltype(purpose)>;
                            if constexpr (std::is_same_v<T, DefaultEditor>) {
                                self->preferences_.setDefault(application, purpose.replacing);
                            } else if constexpr (std::is_same_v<T, NewRule>) {
                                self->preferences_.addRule(purpose.fileExtension.toStdString(),
                                                           *application);
                                // Selects the new rule once it is saved; endChoice then redraws
                                // with it. The typed text is cleared on success alone, so after a
                                // failure the sheet opens with it again.
                                self->selected_ = purpose.fileExtension;
                                self->extensionInput_.clear();
                            } else {
                                self->preferences_.changeRule(purpose.rule, *application);
                            }
                        },
                        self->choice_->purpose);
                } catch (const EditorPreferencesFailure& error) {
                    failure = error;
                }
            }
        }
        if (failure && current())
            self->report(*failure);
        // Reached on success and failure alike, to unlock the form. Any alert still keeps
        // available() false through issue_.
        if (self)
            self->endChoice(id);
    };
    task(self, id, std::move(access));
}

// A stale id leaves a newer Choice alone, though the pane is redrawn either way.
void EditorSettingsView::endChoice(const Uuid& id) {
    if (choice_ && choice_->id == id)
        choice_.reset();
    redraw();
}

// Asks for an extension in a sheet. Accepting it turns the draft into a Choice, and the picker
// follows once the sheet has finished.
void EditorSettingsView::addRule() {
    if (!available())
        return;
    QWidget* key = usableWindow();
    if (!key)
        return;
    Uuid id = Uuid::random();
    draft_ = id;
    QSet<QString> existing;
    for (const EditorRule& rule : preferences_.settings().rules)
        existing.insert(QString::fromStdString(rule.fileExtension));
    QPointer<QWidget> window(key);
    sheet_ = new EditorExtensionSheet(
        key, extensionInput_, existing, [this, id, window](const QString& extension) {
            if (!visible_ || draft_ != id || !window || !window->isVisible())
                return;
            // The Choice must exist before accept(), because the finished handler looks for it to
            // continue. It gets an id of its own, distinct from the draft's.
            choice_ = Choice{Uuid::random(), NewRule{extension}, window};
            draft_.reset();
            sheet_->accept();
        });
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Runs for acceptance and cancellation alike. On cancel no Choice exists, so finishRuleDraft
    // returns and the redraw enables the buttons again.
    connect(sheet_, &QDialog::finished, this, [this, id] {
        if (draft_ == id)
            draft_.reset();
        finishRuleDraft();
        redraw();
    });
    sheet_->open();
    redraw();
}

// Carries an accepted extension on to the picker; does nothing without a Choice or when a picker
// is already open.
void EditorSettingsView::finishRuleDraft() {
    if (!choice_ || picker_)
        return;
    Uuid id = choice_->id;
    // Waits for the event loop so that the sheet's closing has unwound first; the picker is not
    // shown while a modal dialog is up. The conditions are tested again then, since the pane may
    // have been hidden meanwhile.
    QTimer::singleShot(0, this, [this, id] {
        if (!choice_ || choice_->id != id)
            return;
        QWidget* window = choice_->window;
        if (visible_ && !draft_ && window && window->isVisible() &&
            !QApplication::activeModalWidget()) {
            present(id);
            redraw();
        } else {
            endChoice(id);
        }
    });
}

void EditorSettingsView::changeCurrent() {
    if (auto rule = currentRule(); rule && available())
        beginChoice(ChangeRule{*rule});
}

// Passes the whole rule, not just its extension, to the model.
void EditorSettingsView::removeCurrent() {
    auto rule = currentRule();
    if (!rule || !available())
        return;
    try {
        preferences_.removeRule(*rule);
    } catch (const EditorPreferencesFailure& failure) {
        report(failure);
    }
}

// Does not ask available(), since it serves the page shown when settings cannot be read.
void EditorSettingsView::requestReset() {
    resetRevision_ = preferences_.revision();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Reset editor settings?"),
                                tr("Remove the saved default editor and all file-extension rules? "
                                   "Your working copies and other settings are kept."),
                                QMessageBox::NoButton, window());
    box->setObjectName("editors.resetConfirmation");
    box->setText(tr("Reset editor settings?"));
    box->setInformativeText(tr("Remove the saved default editor and all file-extension rules? "
                               "Your working copies and other settings are kept."));
    QPushButton* confirm =
        box->addButton(tr("Reset Editor Settings"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The revision is fixed when the question opens, so the model is given the state the user was
    // asked about, not the one current at the answer.
    Uuid captured = *resetRevision_;
    connect(box, &QMessageBox::finished, this, [this, box, confirm, captured] {
        resetRevision_.reset();
        // Cancel and Escape end up here too; comparing the clicked button keeps them from
        // resetting.
        if (box->clickedButton() == confirm) {
            try {
                preferences_.reset(captured);
            } catch (const EditorPreferencesFailure& failure) {
                report(failure);
            }
        }
        redraw();
    });
    box->open();
    redraw();
}

// Shows one alert and blocks further changes through issue_ until it is closed. After a changed or
// writeFailed failure the model is reloaded first, so the pane behind the alert shows what is
// stored.
void EditorSettingsView::report(const EditorPreferencesFailure& failure) {
    using Case = EditorPreferencesFailure::Case;
    if (failure.kind() == Case::changed || failure.kind() == Case::writeFailed)
        preferences_.reload();
    issue_ = QString::fromStdString(failure.description());
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Couldn’t Update Editor Settings"),
                                  tr("Couldn’t Update Editor Settings"), QMessageBox::Ok, window());
    alert->setObjectName("editors.issue");
    alert->setInformativeText(*issue_);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        issue_.reset();
        redraw();
    });
    alert->open();
    redraw();
}

// Clears the state before closing the dialogs, because reject and cancel can call back into this
// view. The sheet's finished handler then finds no Choice to continue, and the picker's completion
// finds picker_ empty.
void EditorSettingsView::cancelChoice() {
    visible_ = false;
    choice_.reset();
    draft_.reset();
    if (sheet_)
        sheet_->reject();
    if (auto picker = picker_) {
        picker_.clear();
        picker->cancel();
    }
}

} // namespace tervalane
