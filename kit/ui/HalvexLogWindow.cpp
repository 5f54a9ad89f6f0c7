/*
 * Shows the diagnostic log in a window that follows it while open. Presenting the window fills the
 * view and starts a chain of timer ticks, each of which compares the log with the text last shown
 * and then schedules the next; closing the window breaks the chain. Saving, the replace question
 * and the alerts all open without blocking, so their work continues in signal handlers and the
 * ticks keep running behind them.
 */
#include "kit/ui/HalvexLogWindow.h"

#include "kit/HalvexDiagnostics.h"
#include "kit/ui/HalvexActionButton.h"
#include "kit/ui/HalvexSystemSymbols.h"
#include "kit/ui/HalvexWindowBuilders.h"
#include "platform/FileSystem.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <system_error>

namespace halvex {

namespace {

constexpr int windowWidth = 760;
constexpr int windowHeight = 560;
constexpr int textHeight = 420;
constexpr int columnSpacing = 12;
constexpr auto refreshInterval = std::chrono::seconds(1);
// HalvexMenuActions reads the same key when it is constructed, so the two spellings must stay
// equal for the switch to have an effect.
constexpr const char* debugModeKey = "ShowDebugMenu";
// A saved log is an ordinary document of the user's.
constexpr mode_t savedLogMode = 0644;

} // namespace

// The preferences and the timer source are held by reference and must outlive this object.
HalvexLogWindow::HalvexLogWindow(HalvexPreferences& preferences, std::function<void()> checkReports,
                                 tervalane::TimerSource& timers)
    : preferences_(preferences), checkReports_(std::move(checkReports)), timers_(timers) {
    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(11);
    text_->setFont(fixed);
    text_->setFixedHeight(textHeight);

    auto* label = new QLabel(tr("Diagnostics for this application session"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont labelFont = label->font();
    labelFont.setPointSize(13);
    label->setFont(labelFont);

    debugCheckbox_ =
        HalvexActionButton::create(tr("Debug Mode"), true, [this] { changeDebugMode(); });

    window_.reset(halvexWindow(tr("Debug Log"), windowWidth, windowHeight,
                               halvexColumn({label, text_, debugCheckbox_}, columnSpacing)));
    // The toolbar sits above the content, as a window's toolbar does.
    QToolBar* toolbar = makeToolbar();
    // The cast is unchecked: it relies on the window's top layout being a box layout, where index
    // 0 is the top.
    static_cast<QBoxLayout*>(window_->layout())->insertWidget(0, toolbar);
    // The toolbar's height is added to the 560 pixels, so that it does not take room from the
    // column below it.
    window_->resize(windowWidth, windowHeight + toolbar->sizeHint().height());
    // The window is a plain widget made elsewhere, so its closing is observed through a filter
    // rather than an overridden closeEvent.
    window_->installEventFilter(this);
}

HalvexLogWindow::~HalvexLogWindow() = default;

QToolBar* HalvexLogWindow::makeToolbar() {
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(toolbarIdentifier);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // The command is a member function pointer, so each button runs the same method that other
    // code can call directly.
    auto add = [&](const char* identifier, const QString& label, const char* symbol,
                   void (HalvexLogWindow::*command)()) {
        auto* action = new QAction(HalvexSystemSymbols::icon(symbol), label, toolbar);
        action->setObjectName(identifier);
        action->setIconText(label);
        action->setToolTip(label);
        connect(action, &QAction::triggered, this, command);
        toolbar->addAction(action);
    };
    add(saveIdentifier, tr("Save Log…"), "square.and.arrow.down", &HalvexLogWindow::save);
    add(clearIdentifier, tr("Clear Log"), "trash", &HalvexLogWindow::clearLog);
    // An empty expanding widget takes up the spare width and pushes the crash report button to the
    // far end.
    auto* flexibleSpace = new QWidget;
    flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(flexibleSpace);
    add(checkReportsIdentifier, tr("Check for Crash Reports…"), "ladybug",
        &HalvexLogWindow::checkForCrashReports);
    return toolbar;
}

void HalvexLogWindow::present() {
    // Read again at each showing, so the box reflects the stored value and not whatever it showed
    // last time.
    debugCheckbox_->setChecked(preferences_.boolValue(debugModeKey, false));
    shown_ = HalvexDiagnostics::shared().text();
    text_->setPlainText(QString::fromStdString(shown_));
    window_->show();
    window_->raise();
    window_->activateWindow();
    refreshing_ = true;
    // Presenting a window that is already open must not leave two chains running. If the pending
    // tick was scheduled under generation 3, this makes it 4; the old tick finds the mismatch and
    // ends without scheduling another.
    ++refreshGeneration_;
    scheduleRefresh();
}

void HalvexLogWindow::scheduleRefresh() {
    // Each call arms one tick, and the tick arms the next after refreshing. The generation is
    // copied into the tick, so it can later tell whether it still belongs to the current chain.
    timers_.schedule(refreshInterval, this, [this, generation = refreshGeneration_] {
        if (!refreshing_ || generation != refreshGeneration_)
            return;
        refresh();
        scheduleRefresh();
    });
}

// An unchanged log leaves the view, its selection and its scroll position alone.
void HalvexLogWindow::refresh() {
    // The whole text is compared, not its length, so a log cleared and refilled to the same size
    // is still noticed.
    std::string text = HalvexDiagnostics::shared().text();
    if (text == shown_)
        return;
    shown_ = std::move(text);
    text_->setPlainText(QString::fromStdString(shown_));
}

bool HalvexLogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        // The flag stops the pending tick, and the new generation keeps it stopped even if the
        // window is presented again before it fires. The event itself is passed on, so the window
        // closes as usual.
        refreshing_ = false;
        ++refreshGeneration_;
    }
    return QObject::eventFilter(watched, event);
}

void HalvexLogWindow::save() {
    if (!window_)
        return;
    auto* dialog = new QFileDialog(window_.get(), tr("Save Log…"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("Plain text (*.txt)"));
    // A name typed without an ending gets one, so "session" comes back as "session.txt", and that
    // full name is what the check for an existing file sees.
    dialog->setDefaultSuffix("txt");
    dialog->selectFile("Halvex-Debug-Log.txt");
    // The dialog's own question about replacing a file runs a nested event
    // loop; the window asks instead.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself only after closing, so its selection can still be read here.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty())
            return;
        if (QFileInfo::exists(files.first()))
            confirmReplacing(files.first());
        else
            write(files.first());
    });
    dialog->open();
}

void HalvexLogWindow::confirmReplacing(const QString& path) {
    auto* box = new QMessageBox(window_.get());
    box->setIcon(QMessageBox::Warning);
    box->setText(
        tr("“%1” already exists. Do you want to replace it?").arg(QFileInfo(path).fileName()));
    box->setInformativeText(tr("Replacing it will overwrite its current contents."));
    QPushButton* replace = box->addButton(tr("Replace"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Return keeps the existing file.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, path, replace](QAbstractButton* button) {
        if (button == replace)
            write(path);
    });
    box->open();
}

void HalvexLogWindow::write(const QString& path) {
    try {
        // The log is read at this moment and not when the dialog opened, so lines recorded while
        // the user was choosing a name are saved too. A failure arrives as an exception and ends
        // in an alert.
        tervalane::platform::replaceFile(QFile::encodeName(path).toStdString(),
                                         HalvexDiagnostics::shared().text(), savedLogMode);
    } catch (const std::system_error& error) {
        alert(QMessageBox::Warning, tr("Log Could Not Be Saved"),
              QString::fromStdString(error.code().message()));
    }
}

void HalvexLogWindow::clearLog() {
    HalvexDiagnostics::shared().clear();
    // Read back rather than assumed empty, so that shown_ matches the log and the next tick does
    // not reset the view needlessly.
    shown_ = HalvexDiagnostics::shared().text();
    text_->setPlainText(QString::fromStdString(shown_));
}

void HalvexLogWindow::checkForCrashReports() {
    checkReports_();
}

// Runs after the box has changed, so isChecked() is the value the user wants.
void HalvexLogWindow::changeDebugMode() {
    const bool on = debugCheckbox_->isChecked();
    if (preferences_.set(debugModeKey, on)) {
        alert(QMessageBox::Information, tr("Restart to Apply Debug Mode"),
              on ? tr("Restart the app to begin detailed logging.")
                 : tr("Restart the app to end detailed logging."));
        return;
    }
    // Nothing was stored, so the box returns to the saved value: a failed attempt to switch from
    // off to on shows off again.
    debugCheckbox_->setChecked(preferences_.boolValue(debugModeKey, false));
    alert(QMessageBox::Warning, tr("Debug Mode Could Not Be Saved"),
          tr("Try changing this setting again."));
}

// Title in the main text, as the kit's alerts have it; the window title is
// the application's.
void HalvexLogWindow::alert(QMessageBox::Icon icon, const QString& title, const QString& message) {
    // open() returns at once, so callers must not expect the user to have answered when this
    // returns; the box frees itself when closed.
    auto* box = new QMessageBox(window_.get());
    box->setIcon(icon);
    box->setText(title);
    box->setInformativeText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace halvex
