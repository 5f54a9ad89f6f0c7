/*
 * Runs one housekeeping action on a working copy as a chain of steps that hand over through member
 * state. prepare() has a worker review the copy and publishes request_; confirm() moves it to
 * pending_; reviewDismissed() starts execute(), for an export by way of chooseDestination();
 * execute() does the work on the worker, reloads the edits and ends in finish(). attempt_ and
 * token_ identify the running attempt, so a late answer can be told from a current one, and
 * changed() tells listeners to read the state again.
 */
#include "workspace/RemoteEditManagement.h"

#include "platform/qt/EventLoop.h"
#include "store/FolderGrant.h"
#include "store/SiteStore.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/WorkspaceWindow.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

namespace tervalane {

namespace {

const char* const interruptedText =
    "This working copy has an interrupted local operation. Choose Actions > Finish Local "
    "Recovery… first.";
const char* const nothingToRecoverText = "This working copy has no interrupted local operation.";
const char* const nothingToDiscardText = "This working copy has no changes to discard.";
const char* const nothingEligibleText = "There are no eligible local files for this action.";

// nlohmann::json keeps object keys sorted, so {"b":1,"a":2} and {"a":2,"b":1} dump as the same
// text and the order of stored keys does not matter. A form that does not parse gives nullopt,
// which current() treats as no match.
std::optional<std::string> sortedForm(const RemoteEdit& edit) {
    try {
        return nlohmann::json::parse(edit.storedForm()).dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool allowed(RemoteEditManagement::Action action, const RemoteEdit::LocalManagementReview& review) {
    using Action = RemoteEditManagement::Action;
    switch (action) {
    case Action::exportCopy:
        return review.canExport;
    case Action::discard:
        return review.canDiscard;
    case Action::cleanPublications:
        return review.canCleanOldPublications;
    case Action::trash:
        return review.canMoveToTrash;
    case Action::recover:
        return review.requiresRecovery;
    }
    return false;
}

// Called once allowed() has said no; the order of the tests picks the reason. An interrupted
// operation is named before anything else, except for an export, which falls through to the last
// line.
std::string refusal(RemoteEditManagement::Action action,
                    const RemoteEdit::LocalManagementReview& review) {
    using Action = RemoteEditManagement::Action;
    if (action != Action::exportCopy && review.requiresRecovery)
        return interruptedText;
    if (action == Action::recover)
        return nothingToRecoverText;
    if (action == Action::discard)
        return review.discardUnavailableReason.value_or(nothingToDiscardText);
    return review.cleanupUnavailableReason.value_or(nothingEligibleText);
}

// The work of one confirmed action, off the main thread; the result text.
std::string perform(const RemoteEditManagement::Request& request, const std::string& filename,
                    const std::optional<std::string>& destination, SiteStore& store,
                    CancellationToken& token) {
    using Action = RemoteEditManagement::Action;
    const RemoteEdit::LocalManagementReview& review = request.review;
    const RemoteEdit& edit = review.edit;
    switch (request.action) {
    case Action::exportCopy: {
        if (!destination)
            throw TervalaneError(TervalaneError::Case::cancelled);
        const FolderGrant grant = FolderGrant::create(*destination);
        return "Exported local copy: " +
               edit.exportLocalCopy(review, grant, filename, store, token);
    }
    case Action::discard:
        edit.discardChanges(review, store, token);
        return "Discarded changes to “" + review.fileName +
               "”. The previous local version is kept for recovery.";
    case Action::cleanPublications:
        edit.cleanOldPublications(review, store, token);
        return "Cleaned up older local published versions of “" + review.fileName + "”.";
    case Action::trash:
        return edit.moveWorkingCopyToTrash(review, store, token).detail;
    case Action::recover:
        return edit.finishLocalRecovery(store, token).detail;
    }
    return {};
}

} // namespace

RemoteEditManagement::RemoteEditManagement(WorkspaceModel& model, QObject* parent)
    : QObject(parent), model_(model) {}

void RemoteEditManagement::clearIssue() {
    // Without an issue there is no signal, so a listener that clears the issue while handling
    // changed() does not set off another round.
    if (!issue_)
        return;
    issue_.reset();
    emit changed();
}

void RemoteEditManagement::setVisible(bool visible) {
    visible_ = visible;
}

void RemoteEditManagement::setPhase(std::string phase) {
    phase_ = std::move(phase);
    emit changed();
}

// A window that already carries a sheet does not qualify, so neither prepare() nor
// chooseDestination() goes ahead over one.
bool RemoteEditManagement::windowUsable(const WorkspaceWindow* window) {
    return window && window->isVisible() && !window->hasAttachedSheet();
}

// Returns to idle, but only for the attempt that is still current: a coroutine that outlived its
// attempt must not clear the busy flag and token of a newer one. issue_ and notice_ stay, so the
// outcome remains readable.
void RemoteEditManagement::finish(const Uuid& attempt) {
    if (attempt != attempt_)
        return;
    busy_ = false;
    token_.reset();
    phase_.clear();
    emit changed();
}

// The model must still list the edit with the same ID and the same stored content; a copy whose
// record changed since the review must not be acted on under the old one.
bool RemoteEditManagement::current(const RemoteEdit& edit) const {
    const std::optional<std::string> wanted = sortedForm(edit);
    if (!wanted)
        return false;
    for (const RemoteEdit& listed : model_.edits())
        if (listed.id() == edit.id() && sortedForm(listed) == wanted)
            return true;
    return false;
}

// window_ follows attach() while attemptWindow_ stays at the window prepare() saw, so comparing
// them catches a change of host. Both are QPointers and read null once their window is destroyed.
bool RemoteEditManagement::valid(const Uuid& attempt,
                                 const std::shared_ptr<CancellationToken>& token) const {
    return visible_ && !model_.closedWindow() && attempt == attempt_ && token &&
           !token->isCancelled() && window_ && attemptWindow_ && window_ == attemptWindow_ &&
           window_->isVisible();
}

void RemoteEditManagement::attach(WorkspaceWindow* window) {
    const bool same = window_.data() == window;
    window_ = window;
    if (same || !busy_)
        return;
    // The hosting window changed: the attempt cannot go on where it began.
    if (token_)
        token_->cancel();
    // The token is cancelled at once but stop() is posted, so its changed() signal is not sent
    // from within attach(). The remembered ID keeps the posted call from stopping an attempt begun
    // in between.
    const Uuid attempt = attempt_;
    postTo(this, [this, attempt] {
        if (attempt_ == attempt)
            stop();
    });
}

void RemoteEditManagement::prepare(Action action, const RemoteEdit& edit) {
    // awaitingReviewDismissal_ is tested apart from busy_ because stop() can end the attempt
    // before the closing of its sheet has been reported.
    if (!visible_ || busy_ || awaitingReviewDismissal_ || model_.closedWindow() ||
        model_.changingFiles() || !windowUsable(window_) || !current(edit))
        return;
    const Uuid attempt = Uuid::random();
    attempt_ = attempt;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    attemptWindow_ = window_;
    token_ = token;
    busy_ = true;
    notice_.reset();
    setPhase("Checking working copy…");

    QPointer<RemoteEditManagement> self(this);
    auto reviewing =
        model_.worker().run(QCoreApplication::instance(), [edit, store = model_.store(), token] {
            return edit.localManagementReview(*store, *token);
        });
    // The coroutine takes its values as parameters, which are kept in its frame; captures would
    // live in the temporary lambda, which is gone when this statement ends while the coroutine is
    // still suspended.
    [](QPointer<RemoteEditManagement> self, decltype(reviewing) reviewing, Action action,
       RemoteEdit edit, Uuid attempt, std::shared_ptr<CancellationToken> token) -> QCoro::Task<> {
        std::optional<RemoteEdit::LocalManagementReview> review;
        std::exception_ptr failure;
        try {
            review = co_await std::move(reviewing);
        } catch (...) {
            failure = std::current_exception();
        }
        // This object may have been destroyed during the await; the QPointer is then null and no
        // member may be touched.
        if (!self)
            co_return;
        if (failure) {
            if (self->valid(attempt, token)) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    self->issue_ = error.what();
                }
            }
            self->finish(attempt);
            co_return;
        }
        // A stop, a new window or a changed edit during the review makes it stale, so it is
        // dropped before it reaches the sheet.
        if (!self->valid(attempt, token) || !self->current(edit)) {
            self->finish(attempt);
            co_return;
        }
        if (!allowed(action, *review)) {
            self->issue_ = refusal(action, *review);
            self->finish(attempt);
            co_return;
        }
        self->awaitingReviewDismissal_ = true;
        self->request_ = Request{Uuid::random(), action, std::move(*review)};
        self->setPhase("Reviewing working copy…");
    }(self, std::move(reviewing), action, edit, attempt, token);
}

void RemoteEditManagement::confirm(const Request& request, const std::string& filename) {
    if (!request_ || request_->id != request.id)
        return;
    // Filled before the signal that lets the sheet close, since reviewDismissed() reads it. The
    // action waits for that call instead of starting here.
    pending_ = std::make_pair(request, filename);
    request_.reset();
    emit changed();
}

void RemoteEditManagement::dismissRequest() {
    // busy_ stays set; reviewDismissed() then finds nothing pending and ends the attempt.
    pending_.reset();
    request_.reset();
    emit changed();
}

void RemoteEditManagement::reviewDismissed() {
    if (!awaitingReviewDismissal_)
        return;
    awaitingReviewDismissal_ = false;
    // Taken out before either step starts, so one confirmation runs at most once.
    std::optional<std::pair<Request, std::string>> pending = std::exchange(pending_, std::nullopt);
    if (pending && token_ && valid(attempt_, token_) && current(pending->first.review.edit)) {
        if (pending->first.action == Action::exportCopy)
            chooseDestination(pending->first, pending->second);
        else
            execute(pending->first, pending->second, std::nullopt);
        return;
    }
    finish(attempt_);
}

void RemoteEditManagement::chooseDestination(const Request& request, const std::string& filename) {
    FolderChooser* chooser = chooser_ ? chooser_.get() : model_.folderChooser();
    if (!windowUsable(window_) || !token_ || !valid(attempt_, token_) || !chooser) {
        finish(attempt_);
        return;
    }
    choosing_ = true;
    setPhase("Choosing export folder…");
    const Uuid attempt = attempt_;
    QPointer<RemoteEditManagement> self(this);
    chooser->choose(
        window_,
        {"Export", "Choose a folder for “" + filename + "”. An existing file will be kept.",
         std::nullopt},
        [self, attempt, request, filename](std::optional<std::string> folder) {
            // stop() and cancel() draw a new attempt ID when nothing is executing, so the answer
            // of a chooser left open ends here.
            if (!self || self->attempt_ != attempt)
                return;
            self->choosing_ = false;
            if (folder && self->valid(attempt, self->token_) && self->current(request.review.edit))
                self->execute(request, filename, std::move(folder));
            else
                self->finish(attempt);
        });
}

void RemoteEditManagement::execute(const Request& request, const std::string& filename,
                                   std::optional<std::string> destination) {
    if (!token_ || !valid(attempt_, token_) || model_.changingFiles() ||
        !current(request.review.edit)) {
        finish(attempt_);
        return;
    }
    executing_ = true;
    setPhase(request.action == Action::exportCopy ? "Exporting local copy…"
                                                  : "Updating working copy…");
    const std::shared_ptr<CancellationToken> token = token_;
    model_.markFileOperation(token, true);
    const Uuid attempt = attempt_;
    QPointer<RemoteEditManagement> self(this);
    // Tracked apart from self, because the edits must be reloaded and the file operation mark set
    // above taken back even if this object is gone.
    QPointer<WorkspaceModel> model(&model_);
    auto working =
        model_.worker().run(QCoreApplication::instance(),
                            [request, filename, destination, store = model_.store(), token] {
                                return perform(request, filename, destination, *store, *token);
                            });
    [](QPointer<RemoteEditManagement> self, QPointer<WorkspaceModel> model,
       decltype(working) working, Uuid attempt,
       std::shared_ptr<CancellationToken> token) -> QCoro::Task<> {
        std::optional<std::string> result;
        std::optional<std::string> failure;
        try {
            result = co_await std::move(working);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (self && result) {
            // A result is reported even when the token was cancelled meanwhile.
            if (self->visible_ && !self->model_.closedWindow() && self->attempt_ == attempt &&
                self->window_ && self->window_ == self->attemptWindow_ &&
                self->window_->isVisible())
                self->notice_ = *result;
        }
        // After a stop the token is cancelled and valid() is false, so a failure leaves the stop
        // text standing; only a result replaces it.
        if (self && failure && self->valid(attempt, token))
            self->issue_ = *failure;
        // Reloaded after a failure too, since the work may have changed the copy before it threw.
        if (model) {
            try {
                QCoro::Task<> reload = model->loadEdits();
                co_await reload;
            } catch (const std::exception& error) {
                if (self && self->valid(attempt, token))
                    self->issue_ = error.what();
            }
        }
        if (model && model->markFileOperation(token, false))
            model->pump();
        if (!self)
            co_return;
        // stop() and cancel() leave attempt_ unchanged while this flag is set, so finish() still
        // matches and frees the busy state.
        self->executing_ = false;
        self->finish(attempt);
    }(self, model, std::move(working), attempt, token);
}

void RemoteEditManagement::stop() {
    if (token_)
        token_->cancel();
    pending_.reset();
    request_.reset();
    // The export chooser cannot be closed from here; its answer now belongs
    // to an ended attempt and is dropped.
    choosing_ = false;
    notice_ = stopText;
    // While the worker is executing, the attempt keeps its ID and stays busy, so prepare() accepts
    // no other action until the coroutine has wound up.
    if (!executing_) {
        finish(attempt_);
        attempt_ = Uuid::random();
    }
    emit changed();
}

void RemoteEditManagement::cancel() {
    visible_ = false;
    if (token_)
        token_->cancel();
    pending_.reset();
    request_.reset();
    choosing_ = false;
    // An executing action is left to end through its coroutine; with visible_ false, neither its
    // result nor its failure is shown.
    if (!executing_) {
        busy_ = false;
        token_.reset();
        attempt_ = Uuid::random();
    }
    emit changed();
}

} // namespace tervalane
