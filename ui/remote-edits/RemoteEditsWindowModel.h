#pragma once

#include "remote-edit/RemoteEdit.h"
#include "workspace/EditorApplicationAccess.h"
#include "workspace/EditorPicker.h"
#include "workspace/RemoteEditManagement.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervalane {

class WorkspaceModel;
class WorkspaceWindow;

// The state of the Remote Edits window of one workspace, without widgets:
// which working copy is selected, which commands apply to it now, the
// Publish sheet's values, the window's one alert text, opening a copy in an
// editor, showing it in the file manager, and the list kept current once a
// second while the window shows. Every result that arrives after a
// suspension is dropped unless the window still shows what it started for.
// Main thread only; changed() follows every change of its own state.
class RemoteEditsWindowModel final : public QObject {
    Q_OBJECT

public:
    // Which editor opens a copy: one just picked, or the saved one for the
    // file's name.
    using EditorChoice =
        std::variant<std::shared_ptr<const EditorApplicationAccess>, EditorApplication>;
    // Shows the application picker on window and returns it; none when it
    // cannot be shown, and then the completion never runs.
    using PickerPresenter = std::function<std::shared_ptr<EditorPicker>(
        WorkspaceWindow& window, const std::string& title, const std::string& fileName,
        EditorPicker::Completion completion)>;
    // Reveals a local file in the desktop's file manager.
    using Revealer = std::function<void(const std::string& absolutePath)>;

    // One attempt to open an editor, tied to the window it started in.
    struct OpenRequest {
        Uuid id = Uuid::random();
        RemoteEdit edit;
        QPointer<WorkspaceWindow> window;
    };

    explicit RemoteEditsWindowModel(WorkspaceModel& model, QObject* parent = nullptr);
    ~RemoteEditsWindowModel() override;

    WorkspaceModel& workspace() const { return model_; }
    RemoteEditManagement& management() { return management_; }
    const RemoteEditManagement& management() const { return management_; }
    // The window that shows this content; pickers and sheets attach to it.
    void setWindow(WorkspaceWindow* window);
    void setPickerPresenter(PickerPresenter presenter) { pickerPresenter_ = std::move(presenter); }
    // For tests; otherwise the desktop's file manager.
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }

    // The content came on screen: starts the refresh loop.
    void appear();
    // The content went away: ends the loop, every editor attempt and the
    // housekeeping request.
    void disappear();

    // States ---------------------------------------------------------------

    bool loading() const { return loading_; }
    bool visible() const { return visible_; }
    bool opening() const { return opening_; }
    bool pickerShown() const { return static_cast<bool>(editorPicker_); }
    // The window's alert text; takes the controller's once when it has one.
    const std::optional<std::string>& issue() const { return issue_; }
    void clearIssue();
    // The edit whose Publish sheet is open, and the sheet's values.
    const std::optional<RemoteEdit>& review() const { return review_; }
    const std::string& name() const { return name_; }
    void setName(std::string name);
    bool exclusive() const { return exclusive_; }
    void setExclusive(bool exclusive);

    // Checks, as things are now ---------------------------------------------

    std::optional<RemoteEdit> current() const;
    bool canManage() const;
    bool canDiscard() const;
    bool canClean() const;
    bool hasOldPublications() const;
    bool canPublish(const RemoteEdit& edit) const;
    std::string publicationMessage(const RemoteEdit& edit) const;
    // name() as typed, compared byte for byte.
    bool validPublicationName(const RemoteEdit& edit) const;
    // An interrupted publication must be retried under its own name.
    bool filenameLocked(const RemoteEdit& edit) const;
    // Under the window's rule for the status bar.
    bool asksToReconnect(const RemoteEdit& edit) const;
    // The saved editor for the edit's file name; none when the stored
    // settings could not be read.
    std::optional<EditorApplication> preferredEditor(const RemoteEdit& edit) const;

    // Never fails; returns once the window is gone or its task ended.
    QCoro::Task<> refreshWorkingCopies();

    // Opening and revealing -----------------------------------------------

    std::shared_ptr<OpenRequest> beginOpening(const RemoteEdit& edit);
    // Open With…: the picker, then the picked application.
    void chooseEditor(const RemoteEdit& edit);
    // The "Open in" button drawn for edit and drawn.
    void openInPreferredEditor(const RemoteEdit& edit, const EditorApplication& drawn);
    void openEditor(std::shared_ptr<OpenRequest> request, EditorChoice editor);
    bool matches(const OpenRequest& request) const;
    void cancelEditorPicker();
    void showInFileManager(const RemoteEdit& edit);

    // Publishing ----------------------------------------------------------

    // "Publish Changes…": fills the sheet's values and opens it.
    void beginPublishing();
    // The sheet's Cancel.
    void dismissPublishing();
    // The sheet's Publish for the edit it was built for: the sheet closes
    // first, then the workspace publishes under name() as typed.
    void publish(RemoteEdit edit);

signals:
    void changed();

private:
    QCoro::Task<> refreshForWindow();
    QCoro::Task<> runOpening(std::shared_ptr<OpenRequest> request, EditorChoice editor);
    QCoro::Task<> runReveal(RemoteEdit edit, Uuid attempt, QPointer<WorkspaceWindow> window);
    void finishPicking(const std::shared_ptr<OpenRequest>& request,
                       std::optional<EditorPicker::Result> result);
    bool usableWindow() const;
    bool revealWanted(const Uuid& attempt, const QPointer<WorkspaceWindow>& window) const;
    bool refreshWanted(const Uuid& run) const;
    void raise(std::string text);
    void takeManagementIssue();
    void wakeRefresh();
    // A selection that left the list moves to its first row.
    void repairSelection();
    void update();

    WorkspaceModel& model_;
    RemoteEditManagement management_;
    QPointer<WorkspaceWindow> window_;
    PickerPresenter pickerPresenter_;
    Revealer revealer_;

    std::optional<RemoteEdit> review_;
    std::string name_;
    bool exclusive_ = false;
    std::optional<std::string> issue_;
    std::optional<std::string> lastRefreshIssue_;
    bool loading_ = true;
    bool visible_ = false;
    bool opening_ = false;
    std::shared_ptr<EditorPicker> editorPicker_;
    Uuid editorAttempt_ = Uuid::random();

    // The running refresh loop, and where it sleeps between passes.
    Uuid refreshRun_ = Uuid::random();
    std::coroutine_handle<> sleeping_;
    // The ids listed when the selection was last looked at.
    std::vector<Uuid> listedIDs_;
};

} // namespace tervalane
