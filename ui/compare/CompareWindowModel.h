#pragma once

#include "platform/Uuid.h"
#include "sync/FolderComparison.h"
#include "sync/FolderSyncDirection.h"
#include "sync/FolderSyncSelection.h"
#include "sync/SyncReview.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The Compare Folders window's state, without widgets: one comparison at a
// time of the workspace's local folder with its server folder, the rows it
// found, the chosen action per path within a direction, and handing the
// reviewed choice to the workspace. Nothing of it is stored. A result that
// arrives for an older comparison, or for a workspace that no longer shows
// what was compared, is dropped. Main thread only; changed() follows every
// change of its own state and of the workspace's.
class CompareWindowModel final : public QObject {
    Q_OBJECT

public:
    // What the table shows while it has no rows.
    enum class Status {
        failed,                // "Comparison Failed"
        comparing,             // "Comparing folders…"
        chooseBoth,            // "Choose Both Folders"
        noMetadataDifferences, // "No Metadata Differences"
        noItems,               // "No Items to Compare"
        ready,                 // "Ready to Compare"
    };

    explicit CompareWindowModel(WorkspaceModel& workspace, QObject* parent = nullptr);
    ~CompareWindowModel() override;

    WorkspaceModel& workspace() const;

    // A comparison may start: the window open, both folders shown, neither
    // pane listing, the workspace quiescent.
    bool canCompare() const;
    // The review still describes what the workspace shows, with this
    // window's recursive switch.
    bool matchesWorkspace(const SyncReview& review) const;
    // The review's nodes while it matches, else none.
    const std::vector<FolderComparison::Node>& nodes() const;
    // nodes() without metadata matches and paired folders while
    // onlyDifferences is on.
    const std::vector<FolderComparison::Node>& visible() const;
    // Renewed whenever visible() may hold other rows.
    std::uint64_t rowsRevision() const { return rowsRevision_; }

    // Cancels what runs and clears the result, then captures both folders
    // again when canCompare holds; returns at once.
    void compare();
    // Stops the running comparison; whatever it delivers later is dropped.
    void cancel();
    // Clears everything when the last comparison no longer matches.
    void invalidateComparisonIfNeeded();

    bool comparing() const { return token_ != nullptr; }
    const std::optional<SyncReview>& review() const { return review_; }
    const std::optional<SyncReview>& comparisonContext() const { return comparisonContext_; }
    const std::optional<std::string>& error() const { return error_; }
    bool showError() const { return showError_; }
    void setShowError(bool show);
    bool asking() const { return asking_; }
    void setAsking(bool asking);
    bool onlyDifferences() const { return onlyDifferences_; }
    void setOnlyDifferences(bool on);
    FolderSyncDirection direction() const { return direction_; }
    // Drops the choices the new direction does not permit; adds none.
    void setDirection(FolderSyncDirection direction);
    bool recursive() const { return recursive_; }
    // Compares again.
    void setRecursive(bool recursive);
    const FolderSyncSelection& selection() const { return selection_; }

    // The path's chosen action; skip without one.
    FolderSyncAction actionOf(const FolderComparison::Node& node) const;
    // The one action a one-sided node offers in the direction; none for a
    // node that offers none ("—") or a version pair (a picker).
    std::optional<FolderSyncAction> singleAction(const FolderComparison::Node& node) const;
    // The picker's choices of a version pair, in order.
    std::vector<FolderSyncAction> pickerActions() const;
    void choose(FolderSyncAction action, const FolderComparison::Node& node);

    std::size_t selectedCount() const { return selection_.actions.size(); }
    // "1 change selected", "3 changes selected".
    QString selectedText() const;
    // "Apply 1 Change", "Apply 3 Changes".
    QString applyText() const;
    // The footer's button: a matching review, a change chosen, no comparison
    // running and canCompare.
    bool canReviewChanges() const;
    // The confirmation's apply: hands the review and the choices to the
    // workspace and clears them; nothing unless canReviewChanges.
    void apply();

    Status status() const;
    // The header: the local path, the server's title and path.
    QString localPath() const;
    QString serverTitle() const;
    QString serverPath() const;

signals:
    void changed();

private:
    void clearResult();
    void workspaceChanged();
    void reviewChanged();
    static QCoro::Task<> runComparison(QPointer<CompareWindowModel> model, Uuid generation,
                                       SyncReview context, Connection connection,
                                       std::shared_ptr<CancellationToken> token);

    QPointer<WorkspaceModel> workspace_;
    std::optional<SyncReview> review_;
    std::optional<SyncReview> comparisonContext_;
    std::optional<std::string> error_;
    bool showError_ = false;
    std::shared_ptr<CancellationToken> token_;
    Uuid generation_ = Uuid::random();
    bool onlyDifferences_ = true;
    FolderSyncDirection direction_ = FolderSyncDirection::upload;
    bool recursive_ = true;
    FolderSyncSelection selection_;
    bool asking_ = false;

    // The review's nodes and the shown ones, kept with the review.
    std::vector<FolderComparison::Node> reviewNodes_;
    std::vector<FolderComparison::Node> shownNodes_;
    std::uint64_t rowsRevision_ = 0;
    // Whether the context matched at the last look, so only a change of it
    // invalidates.
    bool contextMatched_ = false;
    bool reviewMatched_ = false;
};

std::string_view title(CompareWindowModel::Status status);

} // namespace tervalane
