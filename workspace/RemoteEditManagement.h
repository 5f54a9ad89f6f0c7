#pragma once

#include "remote-edit/RemoteEdit.h"
#include "workspace/FolderChooser.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tervalane {

class CancellationToken;
class WorkspaceModel;
class WorkspaceWindow;

// The Remote Edits window's local housekeeping of working copies: export a
// copy, discard its changes, clean up older local published versions, move
// it to the Trash, finish an interrupted local operation. One request at a
// time per workspace: reviewed off the main thread, confirmed in a sheet,
// for an export a folder chosen, then run while the workspace counts as
// changing files. Every later step first checks that its attempt is still
// the current one; a step that fails the check ends it quietly.
// Main thread only.
class RemoteEditManagement final : public QObject {
    Q_OBJECT

public:
    enum class Action { exportCopy, discard, cleanPublications, trash, recover };

    struct Request {
        Uuid id;
        Action action;
        RemoteEdit::LocalManagementReview review;
    };

    static constexpr const char* stopText =
        "Stopped the local operation. Review the working copy’s status before continuing.";

    explicit RemoteEditManagement(WorkspaceModel& model, QObject* parent = nullptr);

    // The confirmation to show; clearing it closes the sheet.
    const std::optional<Request>& request() const { return request_; }
    bool busy() const { return busy_; }
    const std::string& phase() const { return phase_; }
    // The last attempt's refusal or failure; the window takes it into its
    // alert and clears it.
    const std::optional<std::string>& issue() const { return issue_; }
    void clearIssue();
    const std::optional<std::string>& notice() const { return notice_; }
    // Set by the window when it is shown; cancel() clears it.
    void setVisible(bool visible);

    // The window hosting the Remote Edits view now. A change while busy
    // stops the attempt.
    void attach(WorkspaceWindow* window);
    void prepare(Action action, const RemoteEdit& edit);
    // The sheet's confirm button: only the request shown counts.
    void confirm(const Request& request, const std::string& filename);
    // The sheet's Cancel.
    void dismissRequest();
    // The sheet closed, confirmed or not.
    void reviewDismissed();
    // The window went away.
    void cancel();
    // The activity row's Stop.
    void stop();

    // For tests: the export folder chooser; otherwise the workspace's.
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser) { chooser_ = std::move(chooser); }

signals:
    void changed();

private:
    void finish(const Uuid& attempt);
    bool current(const RemoteEdit& edit) const;
    bool valid(const Uuid& attempt, const std::shared_ptr<CancellationToken>& token) const;
    void chooseDestination(const Request& request, const std::string& filename);
    void execute(const Request& request, const std::string& filename,
                 std::optional<std::string> destination);
    void setPhase(std::string phase);
    static bool windowUsable(const WorkspaceWindow* window);

    WorkspaceModel& model_;
    std::optional<Request> request_;
    bool busy_ = false;
    std::string phase_;
    std::optional<std::string> issue_;
    std::optional<std::string> notice_;
    QPointer<WorkspaceWindow> window_;
    QPointer<WorkspaceWindow> attemptWindow_;
    std::shared_ptr<CancellationToken> token_;
    std::shared_ptr<FolderChooser> chooser_;
    bool choosing_ = false;
    std::optional<std::pair<Request, std::string>> pending_;
    bool executing_ = false;
    bool awaitingReviewDismissal_ = false;
    bool visible_ = false;
    Uuid attempt_ = Uuid::random();
};

} // namespace tervalane
