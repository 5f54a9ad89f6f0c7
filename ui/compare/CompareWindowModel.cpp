/*
 * Compares the workspace's local and server folders and keeps the outcome only while the workspace
 * still shows what was compared. compare() records the settings as a context and starts
 * runComparison(), which captures both sides through the workspace's worker and then stores a
 * review with a starting selection, or an error text. Each start or cancel draws a new generation,
 * by which a late outcome finds itself stale. workspaceChanged() clears the result once the
 * context stops matching, and apply() moves the review and the chosen actions out to the
 * workspace. Code that replaces the review must call reviewChanged(), since the rows are copies.
 */
#include "ui/compare/CompareWindowModel.h"

#include "platform/StandardizedPath.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "store/FolderGrant.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr const char* checkAccess = "Check access to both folders and reconnect to the server if "
                                    "needed, then compare again. No file changes were applied.";

// nodes() and visible() return references, so their empty answer needs an object that outlives the
// call.
const std::vector<FolderComparison::Node> noNodes;

// Both classes stand for pairs that need no decision: matching metadata, and a folder found on
// both sides. A path on one side only falls in neither and stays visible.
bool hiddenByDifferencesOnly(const FolderComparison::Node& node) {
    return node.difference == DirectoryComparison::Difference::metadata ||
           node.difference == DirectoryComparison::Difference::folders;
}

} // namespace

std::string_view title(CompareWindowModel::Status status) {
    switch (status) {
    case CompareWindowModel::Status::failed:
        return "Comparison Failed";
    case CompareWindowModel::Status::comparing:
        return "Comparing folders…";
    case CompareWindowModel::Status::chooseBoth:
        return "Choose Both Folders";
    case CompareWindowModel::Status::noMetadataDifferences:
        return "No Metadata Differences";
    case CompareWindowModel::Status::noItems:
        return "No Items to Compare";
    case CompareWindowModel::Status::ready:
        return "Ready to Compare";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new status is left out.
    return "Ready to Compare";
}

CompareWindowModel::CompareWindowModel(WorkspaceModel& workspace, QObject* parent)
    : QObject(parent), workspace_(&workspace) {
    TERVALANE_ASSERT_MAIN_THREAD();
    connect(&workspace, &WorkspaceModel::changed, this, &CompareWindowModel::workspaceChanged);
}

CompareWindowModel::~CompareWindowModel() {
    // The capture holds its own share of the token, so the request to stop still reaches it after
    // this model is gone.
    if (token_)
        token_->cancel();
}

WorkspaceModel& CompareWindowModel::workspace() const {
    return *workspace_;
}

bool CompareWindowModel::canCompare() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& shown = *workspace_;
    return !shown.closedWindow() && shown.localDirectory() && shown.connection() &&
           !shown.localBusy() && !shown.remoteBusy() && shown.quiescent();
}

// The checks for a connection and a local folder come before the dereferences and must stay first.
// Local paths are compared in standardized form, so two spellings of one folder can match.
// Direction and onlyDifferences_ take no part, which is why changing them keeps the review.
bool CompareWindowModel::matchesWorkspace(const SyncReview& review) const {
    const WorkspaceModel& shown = *workspace_;
    return !shown.closedWindow() && shown.connection() && shown.localDirectory() &&
           platform::standardizedPath(*shown.localDirectory()) ==
               platform::standardizedPath(review.local) &&
           shown.remotePath() == review.remote && shown.showHidden() == review.showHidden &&
           recursive_ == review.recursive && review.endpoint.matches(*shown.connection());
}

// The match is tested on every call, so the rows vanish even before workspaceChanged() has run.
// The reference reads vectors that reviewChanged() refills; don't keep it across a change.
const std::vector<FolderComparison::Node>& CompareWindowModel::nodes() const {
    return review_ && matchesWorkspace(*review_) ? reviewNodes_ : noNodes;
}

const std::vector<FolderComparison::Node>& CompareWindowModel::visible() const {
    return review_ && matchesWorkspace(*review_) ? shownNodes_ : noNodes;
}

// Rebuilds both lists from review_. With four entries, one of them a folder on both sides and the
// rest real differences, reviewNodes_ gets four and shownNodes_ three while onlyDifferences_ is
// on.
void CompareWindowModel::reviewChanged() {
    reviewNodes_.clear();
    shownNodes_.clear();
    if (review_)
        for (const SyncReview::Entry& entry : review_->entries) {
            reviewNodes_.push_back(entry.node);
            if (!onlyDifferences_ || !hiddenByDifferencesOnly(entry.node))
                shownNodes_.push_back(entry.node);
        }
    reviewMatched_ = review_ && matchesWorkspace(*review_);
    // Goes up even when the rows come out the same, so a new number means only that they may
    // differ.
    ++rowsRevision_;
}

// Leaves token_ and generation_ alone, so callers run cancel() first; otherwise a comparison under
// way could fill the result again. review_ is reset before reviewChanged(), which then empties the
// rows and lowers reviewMatched_.
void CompareWindowModel::clearResult() {
    comparisonContext_.reset();
    review_.reset();
    selection_ = FolderSyncSelection();
    error_.reset();
    showError_ = false;
    reviewChanged();
    contextMatched_ = false;
}

void CompareWindowModel::cancel() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (token_)
        token_->cancel();
    token_.reset();
    // Cancelling only asks the capture to stop, and it may still finish. The new generation makes
    // runComparison() discard that outcome; a finished review is kept here.
    generation_ = Uuid::random();
    emit changed();
}

void CompareWindowModel::compare() {
    TERVALANE_ASSERT_MAIN_THREAD();
    cancel();
    clearResult();
    const WorkspaceModel& shown = *workspace_;
    if (!canCompare() || !shown.localDirectory() || !shown.connection()) {
        emit changed();
        return;
    }
    // Read after cancel() has renewed it, so the new run carries the current generation and
    // earlier runs carry older ones.
    const Uuid generation = generation_;
    // The entries stay empty: the context holds just the settings, which is all that
    // matchesWorkspace() reads.
    SyncReview context{*shown.localDirectory(),
                       shown.remotePath(),
                       TransferRecord::Endpoint(*shown.connection()),
                       recursive_,
                       shown.showHidden(),
                       {}};
    comparisonContext_ = context;
    // Must be true from the start. Left false, the first mismatch would look like no change to
    // workspaceChanged(), and the running comparison would not be dropped.
    contextMatched_ = true;
    token_ = CancellationToken::make(0);
    startTask<bool>(this,
                    [model = QPointer<CompareWindowModel>(this), generation, context,
                     connection = *shown.connection(), token = token_]() -> QCoro::Task<bool> {
                        co_await runComparison(model, generation, context, connection, token);
                        co_return true;
                    });
    emit changed();
}

// Static, with its parameters by value, so the coroutine frame owns what it needs across the wait.
// The token is shared because cancel() may drop the model's own pointer while the worker still
// reads it.
QCoro::Task<> CompareWindowModel::runComparison(QPointer<CompareWindowModel> model, Uuid generation,
                                                SyncReview context, Connection connection,
                                                std::shared_ptr<CancellationToken> token) {
    std::optional<SyncReview> captured;
    std::exception_ptr failure;
    try {
        // Inside the try, so a folder that can't be granted ends as a failed comparison like any
        // error from the capture.
        const FolderGrant grant = FolderGrant::create(context.local);
        auto capture = model->workspace_->worker().run(model, [grant, context, connection, token] {
            return SyncReview::capture(grant.activate(), context.remote, connection,
                                       context.showHidden, context.recursive, *token);
        });
        captured = co_await std::move(capture);
    } catch (...) {
        // Kept for later, since the generation and the token decide whether the failure concerns
        // anyone.
        failure = std::current_exception();
    }
    // Never resumed once the window's model is gone.
    if (generation != model->generation_)
        co_return;
    if (captured && model->matchesWorkspace(*captured)) {
        // The selection copies the nodes out of captured, so it has to be built before captured is
        // moved into review_.
        model->selection_ = FolderSyncSelection(
            [&] {
                std::vector<FolderComparison::Node> nodes;
                for (const SyncReview::Entry& entry : captured->entries)
                    nodes.push_back(entry.node);
                return nodes;
            }(),
            model->direction_);
        model->review_ = std::move(captured);
        model->reviewChanged();
    } else if (failure && !token->isCancelled() && model->matchesWorkspace(context)) {
        // A cancelled run, or one whose folders are no longer shown, gets no error text.
        model->error_ = failureText(failure) + "\n\n" + checkAccess;
        model->showError_ = true;
    }
    // Safe for a newer comparison's token only because a stale generation has already returned
    // above.
    model->token_.reset();
    emit model->changed();
}

void CompareWindowModel::invalidateComparisonIfNeeded() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!comparisonContext_ || matchesWorkspace(*comparisonContext_))
        return;
    cancel();
    clearResult();
    // The question was about a review that has just been cleared.
    asking_ = false;
    emit changed();
}

void CompareWindowModel::workspaceChanged() {
    if (!workspace_)
        return;
    const bool matched = comparisonContext_ && matchesWorkspace(*comparisonContext_);
    // The workspace also signals changes that don't touch the compared folders; those leave the
    // flag equal and the result in place.
    if (matched != contextMatched_) {
        contextMatched_ = matched;
        invalidateComparisonIfNeeded();
    }
    // The rows need the match, which the workspace alone may break.
    const bool reviewMatches = review_ && matchesWorkspace(*review_);
    if (reviewMatches != reviewMatched_) {
        reviewMatched_ = reviewMatches;
        ++rowsRevision_;
    }
    emit changed();
}

// Touches only the flag. error_ stays, so status() goes on answering failed until the result is
// cleared.
void CompareWindowModel::setShowError(bool show) {
    showError_ = show;
    emit changed();
}

void CompareWindowModel::setAsking(bool asking) {
    asking_ = asking;
    emit changed();
}

void CompareWindowModel::setOnlyDifferences(bool on) {
    onlyDifferences_ = on;
    reviewChanged();
    emit changed();
}

void CompareWindowModel::setDirection(FolderSyncDirection direction) {
    direction_ = direction;
    selection_.restrict(direction);
    emit changed();
}

void CompareWindowModel::setRecursive(bool recursive) {
    // Set before compare(), which copies it into the new context.
    recursive_ = recursive;
    compare();
}

FolderSyncAction CompareWindowModel::actionOf(const FolderComparison::Node& node) const {
    const auto chosen = selection_.actions.find(node.path);
    return chosen == selection_.actions.end() ? FolderSyncAction::skip : chosen->second;
}

// Starts from the side that has the file and then applies the direction: a server-only file
// suggests download, which an upload direction turns into none.
std::optional<FolderSyncAction>
CompareWindowModel::singleAction(const FolderComparison::Node& node) const {
    if (node.hasVersionsToReview())
        return std::nullopt;
    std::optional<FolderSyncAction> action;
    if (node.difference == DirectoryComparison::Difference::localOnly)
        action = FolderSyncAction::upload;
    else if (node.difference == DirectoryComparison::Difference::remoteOnly)
        action = FolderSyncAction::download;
    if (action && !permits(direction_, *action))
        return std::nullopt;
    return action;
}

std::vector<FolderSyncAction> CompareWindowModel::pickerActions() const {
    std::vector<FolderSyncAction> actions;
    for (FolderSyncAction action : allFolderSyncActions)
        if (permits(direction_, action))
            actions.push_back(action);
    return actions;
}

void CompareWindowModel::choose(FolderSyncAction action, const FolderComparison::Node& node) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Folders pass a choice to what "Differences only" hides too.
    selection_.choose(action, node, nodes(), direction_);
    emit changed();
}

QString CompareWindowModel::selectedText() const {
    return selectedCount() == 1 ? QStringLiteral("1 change selected")
                                : QStringLiteral("%1 changes selected").arg(selectedCount());
}

QString CompareWindowModel::applyText() const {
    return selectedCount() == 1 ? QStringLiteral("Apply 1 Change")
                                : QStringLiteral("Apply %1 Changes").arg(selectedCount());
}

bool CompareWindowModel::canReviewChanges() const {
    // Having a review is not enough: while the workspace is busy canCompare() fails and the button
    // waits, though the review is kept.
    return review_ && matchesWorkspace(*review_) && selectedCount() > 0 && !token_ && canCompare();
}

void CompareWindowModel::apply() {
    TERVALANE_ASSERT_MAIN_THREAD();
    asking_ = false;
    // Tested again because the workspace may have changed while the confirmation was open. token_
    // needs no test, as compare() clears the review before it sets a token.
    if (!review_ || !matchesWorkspace(*review_) || !canCompare() || selectedCount() == 0) {
        emit changed();
        return;
    }
    // Both are moved to locals and the members cleared before the workspace is called, so a change
    // it signals finds no review left to apply twice.
    SyncReview review = std::move(*review_);
    auto actions = std::move(selection_.actions);
    review_.reset();
    selection_ = FolderSyncSelection();
    reviewChanged();
    emit changed();
    workspace_->applySync(std::move(review), std::move(actions));
}

// The order decides: an error comes before everything else, and missing folders before an empty
// result. The last answer also covers a cancelled comparison and an applied review.
CompareWindowModel::Status CompareWindowModel::status() const {
    const WorkspaceModel& shown = *workspace_;
    if (error_)
        return Status::failed;
    if (token_)
        return Status::comparing;
    if (!shown.localDirectory() || !shown.connection())
        return Status::chooseBoth;
    // Meant for a table without rows. Nodes that exist but are all filtered out give
    // noMetadataDifferences; no nodes at all give noItems.
    if (review_ && matchesWorkspace(*review_))
        return onlyDifferences_ && !nodes().empty() ? Status::noMetadataDifferences
                                                    : Status::noItems;
    return Status::ready;
}

QString CompareWindowModel::localPath() const {
    const auto& folder = workspace_->localDirectory();
    return folder ? QString::fromStdString(*folder) : QStringLiteral("Choose a local folder");
}

QString CompareWindowModel::serverTitle() const {
    const auto& connection = workspace_->connection();
    return connection ? QString::fromStdString(connection->host()) : QStringLiteral("Server");
}

QString CompareWindowModel::serverPath() const {
    if (!workspace_->connection())
        return QStringLiteral("Connect to a server");
    std::string path;
    // Components "a" and "b" give "/a/b"; the root has none and falls back to "/".
    for (const std::string& component : workspace_->remotePath().components())
        path += "/" + component;
    return QString::fromStdString(path.empty() ? "/" : path);
}

} // namespace tervalane
