#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <vector>

class QTabWidget;

namespace tervalane {

class FocusTracker;
class WorkspaceModel;

// A top-level window holding workspace pages as tabs (the bar hidden while
// there is one) under the menu bar. Closing a page whose workspace has work
// that would go on asks first; a closed child workspace is released, the
// root never is.
class WorkspaceFrame final : public QMainWindow {
    Q_OBJECT

public:
    // The close prompt's answers.
    static constexpr int keepTransfersRunning = 1000;
    static constexpr int pauseTransfers = 1001;
    static constexpr int cancel = 1002;

    explicit WorkspaceFrame(FocusTracker& tracker, QWidget* parent = nullptr);
    ~WorkspaceFrame() override;

    // Adds the page of the workspace as the current tab and makes it the
    // workspace's window. The frame owns the page.
    void addPage(QWidget* page, WorkspaceModel& workspace);
    int pageCount() const;
    QWidget* currentPage() const;
    QWidget* pageOf(const WorkspaceModel& workspace) const;
    WorkspaceModel* workspaceOf(const QWidget* page) const;
    QTabWidget& tabs() const { return *tabs_; }

    // Closes the page, after the prompt when its workspace has work that
    // would go on; nothing while a prompt or a sheet is up.
    void requestClose(QWidget* page);
    // The close prompt while it is shown.
    QMessageBox* closePrompt() const { return prompt_.data(); }
    void showNextTab();
    void showPreviousTab();

signals:
    // The frame's last page closed; the frame is going.
    void emptied();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Page {
        QPointer<QWidget> widget;
        QPointer<WorkspaceModel> workspace;
        // The user approved the next close through the prompt.
        bool approvedClose = false;
    };

    Page* find(const QWidget* page);
    // Closes the page unless it must ask; false when it asked or was refused.
    bool closeOrAsk(QWidget* page);
    void ask(QWidget* page);
    void answer(QPointer<QWidget> page, int response);
    bool finishClose(QWidget* page);
    void pageChanged();
    void recordFocus();

    FocusTracker& tracker_;
    QTabWidget* tabs_;
    std::vector<Page> pages_;
    QPointer<QMessageBox> prompt_;
    // A Close Window in progress goes on after an answered prompt.
    bool closingAll_ = false;
    bool inCloseEvent_ = false;
};

} // namespace tervalane
