/*
 * Runs a main window whose tabs are workspace pages and carries their closing through a possible
 * prompt. Page closes go through closeOrAsk(), which finishes the close or returns false; after a
 * prompt, answer() comes back to it with the page approved. Closing the frame repeats this for its
 * pages inside closeEvent(), and closingAll_ lets an answer resume it. pages_ pairs pages with
 * workspaces beside the tab widget's own list, so the two must change together. Activation and tab
 * changes meet in recordFocus().
 */
#include "ui/window/WorkspaceFrame.h"

#include "platform/qt/EventLoop.h"
#include "ui/window/FocusTracker.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>

namespace tervalane {

WorkspaceFrame::WorkspaceFrame(FocusTracker& tracker, QWidget* parent)
    : QMainWindow(parent), tracker_(tracker) {
    // An accepted close deletes the frame, so it must be created on the heap.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("workspaceFrame"));
    setWindowTitle(QStringLiteral("Tervalane"));
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(true);
    tabs_->setTabsClosable(true);
    tabs_->setMovable(true);
    tabs_->setTabBarAutoHide(true);
    setCentralWidget(tabs_);
    connect(tabs_, &QTabWidget::tabCloseRequested, this,
            [this](int index) { requestClose(tabs_->widget(index)); });
    connect(tabs_, &QTabWidget::currentChanged, this, &WorkspaceFrame::pageChanged);
    tracker_.add(*this);
}

WorkspaceFrame::~WorkspaceFrame() = default;

void WorkspaceFrame::addPage(QWidget* page, WorkspaceModel& workspace) {
    // Entered before the tab is added: adding it can change the current page, and recordFocus()
    // then looks up the page's workspace here.
    pages_.push_back({page, &workspace});
    workspace.setWorkspaceWindow(new WidgetWorkspaceWindow(page));
    // The page's own title names its tab and, while current, the frame.
    connect(page, &QWidget::windowTitleChanged, this, [this, page](const QString& title) {
        const int index = tabs_->indexOf(page);
        if (index >= 0)
            tabs_->setTabText(index, title);
        if (page == tabs_->currentWidget())
            setWindowTitle(title);
    });
    const QString title =
        page->windowTitle().isEmpty() ? QStringLiteral("Tervalane") : page->windowTitle();
    tabs_->setCurrentIndex(tabs_->addTab(page, title));
    pageChanged();
}

int WorkspaceFrame::pageCount() const {
    return tabs_->count();
}

QWidget* WorkspaceFrame::currentPage() const {
    return tabs_->currentWidget();
}

QWidget* WorkspaceFrame::pageOf(const WorkspaceModel& workspace) const {
    for (const Page& page : pages_)
        if (page.workspace == &workspace)
            return page.widget;
    return nullptr;
}

WorkspaceModel* WorkspaceFrame::workspaceOf(const QWidget* page) const {
    for (const Page& entry : pages_)
        if (entry.widget == page)
            return entry.workspace;
    return nullptr;
}

WorkspaceFrame::Page* WorkspaceFrame::find(const QWidget* page) {
    auto entry = std::ranges::find_if(pages_, [&](const Page& it) { return it.widget == page; });
    // A null page must not match, because an entry whose widget is gone also compares equal to
    // null.
    return entry == pages_.end() || !page ? nullptr : &*entry;
}

void WorkspaceFrame::requestClose(QWidget* page) {
    closeOrAsk(page);
}

bool WorkspaceFrame::closeOrAsk(QWidget* page) {
    Page* entry = find(page);
    if (!entry)
        return false;
    if (entry->approvedClose) {
        // The approval covers one attempt; if the page then refuses to close, the next attempt
        // asks again.
        entry->approvedClose = false;
    } else if (entry->workspace && entry->workspace->hasPendingWorkOnClose()) {
        const WorkspaceWindow* window = entry->workspace->workspaceWindow();
        // The sheet check covers only dialogs below the page. The prompt belongs to the frame, so
        // it needs a check of its own.
        if (!prompt_ && !(window && window->hasAttachedSheet()))
            ask(page);
        return false;
    }
    return finishClose(page);
}

void WorkspaceFrame::ask(QWidget* page) {
    // Makes the page current so that the user sees what the prompt is about; a resumed close of
    // the frame also starts with this page.
    tabs_->setCurrentWidget(page);
    auto* prompt = new QMessageBox(this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setIcon(QMessageBox::Warning);
    prompt->setText(QStringLiteral("Close This Workspace?"));
    prompt->setInformativeText(
        QStringLiteral("Transfers and file operations can continue after this window closes. "
                       "Pause Transfers pauses the shared queue in all Tervalane windows."));
    QAbstractButton* keep =
        prompt->addButton(QStringLiteral("Keep Transfers Running"), QMessageBox::AcceptRole);
    QAbstractButton* pause =
        prompt->addButton(QStringLiteral("Pause Transfers"), QMessageBox::ActionRole);
    QAbstractButton* cancelButton =
        prompt->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    prompt->setDefaultButton(static_cast<QPushButton*>(keep));
    prompt->setEscapeButton(cancelButton);
    prompt->setWindowModality(Qt::WindowModal);
    // The page travels as a guarded pointer: if it is deleted before the posted answer runs,
    // find() gets null and no entry is found.
    connect(prompt, &QMessageBox::buttonClicked, this,
            [this, page = QPointer<QWidget>(page), keep, pause](QAbstractButton* clicked) {
                const int response = clicked == keep    ? keepTransfersRunning
                                     : clicked == pause ? pauseTransfers
                                                        : cancel;
                // Answered once the prompt has gone, against what is there then.
                postTo(this, [this, page, response] { answer(page, response); });
            });
    prompt_ = prompt;
    prompt->open();
}

void WorkspaceFrame::answer(QPointer<QWidget> page, int response) {
    // Cleared first, because closeOrAsk() opens no prompt while one is set and a resumed close may
    // have to ask about the next page.
    prompt_ = nullptr;
    Page* entry = find(page);
    if (!entry) {
        // With the page gone, or on Cancel below, the close of the whole frame is given up as
        // well.
        closingAll_ = false;
        return;
    }
    if (response == cancel) {
        closingAll_ = false;
        return;
    }
    if (response == pauseTransfers && entry->workspace)
        entry->workspace->pauseTransfers();
    entry->approvedClose = true;
    // close() enters closeEvent() again, which finds this page current and approved and then goes
    // on to the others.
    if (closingAll_)
        close();
    else
        closeOrAsk(page);
}

bool WorkspaceFrame::finishClose(QWidget* page) {
    // Fetched now because the entry is erased below, and guarded in case the workspace goes while
    // its page closes.
    QPointer<WorkspaceModel> workspace = workspaceOf(page);
    // The page's window tells its workspace it is closing.
    if (!page->close())
        return false;
    std::erase_if(pages_, [&](const Page& entry) { return entry.widget == page; });
    // removeTab() takes the page out without deleting it, which is why the delete follows.
    tabs_->removeTab(tabs_->indexOf(page));
    // The page reads its workspace until it goes, so it goes first.
    delete page;
    if (workspace && workspace->transferOwner()) {
        WorkspaceModel& root = *workspace->transferOwner();
        // Marked closed before the root is asked to release closed workspaces, so that this one is
        // among them.
        workspace->setClosedWindow(true);
        emit root.changed();
        root.releaseClosedWorkspaces();
    }
    // The frame closes with its last tab. Inside closeEvent() the loop there is already doing
    // that, and a nested close() would enter it again.
    if (tabs_->count() == 0 && !inCloseEvent_) {
        closingAll_ = true;
        close();
    }
    return true;
}

void WorkspaceFrame::showNextTab() {
    if (tabs_->count() > 1)
        tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
}

void WorkspaceFrame::showPreviousTab() {
    // Adding the count keeps the remainder from going negative: with three tabs, index 0 gives (0
    // + 3 - 1) % 3 = 2, the last.
    if (tabs_->count() > 1)
        tabs_->setCurrentIndex((tabs_->currentIndex() + tabs_->count() - 1) % tabs_->count());
}

void WorkspaceFrame::closeEvent(QCloseEvent* event) {
    closingAll_ = true;
    inCloseEvent_ = true;
    // Pages in turn, the current one first; the first that must ask stops
    // the close, and its answer takes it further.
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->currentWidget();
        if (!closeOrAsk(page)) {
            inCloseEvent_ = false;
            // An open prompt keeps the close of the frame pending for answer(); a page that
            // refused without one ends it.
            if (!prompt_)
                closingAll_ = false;
            event->ignore();
            return;
        }
    }
    inCloseEvent_ = false;
    event->accept();
    QMainWindow::closeEvent(event);
    emit emptied();
}

void WorkspaceFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Qt sends this event on losing activation as well as on gaining it, so only a frame that is
    // now active is recorded.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        recordFocus();
}

void WorkspaceFrame::pageChanged() {
    QWidget* page = tabs_->currentWidget();
    // No page is current once the last tab has been removed.
    if (!page)
        return;
    setWindowTitle(tabs_->tabText(tabs_->currentIndex()));
    if (isActiveWindow())
        recordFocus();
}

void WorkspaceFrame::recordFocus() {
    tracker_.activated(*this);
    QWidget* page = tabs_->currentWidget();
    if (!page)
        return;
    // A toolbar left to follow the style shows its labels; one set otherwise
    // keeps its setting.
    for (QToolBar* toolbar : page->findChildren<QToolBar*>())
        if (toolbar->toolButtonStyle() == Qt::ToolButtonFollowStyle)
            toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (WorkspaceModel* workspace = workspaceOf(page))
        workspace->root().setLastFocusedWorkspace(workspace);
}

} // namespace tervalane
