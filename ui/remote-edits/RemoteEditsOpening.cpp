/*
 * An editor is launched in two stages: beginOpening() checks that the copy may be opened and hands
 * out a request with a fresh id, then runOpening() turns the chosen editor into a launch and
 * starts it. The editor comes either from a picker, through chooseEditor() and finishPicking(), or
 * from the preferred rule. editorAttempt_ is the shared key that steps after a wait compare with
 * the id they began with. Revealing the copy borrows the current id without starting an attempt,
 * so a new attempt drops a pending reveal too.
 */
#include "ui/remote-edits/RemoteEditsWindowModel.h"
#include "workspace/EditorApplicationWork.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/WorkspaceWindow.h"

// Opening the selected working copy in an editor and showing it in the file
// manager. One editor attempt at a time; a newer attempt, a closed window or
// another selection makes every later step of an older one do nothing.

namespace tervalane {

// Asked only when an attempt begins. matches() leaves out sheets and modal windows, so a picker
// attached to this window does not invalidate its own attempt.
bool RemoteEditsWindowModel::usableWindow() const {
    return window_ && window_->isVisible() && !window_->hasAttachedSheet() &&
           !window_->appModalWindowOpen();
}

std::shared_ptr<RemoteEditsWindowModel::OpenRequest>
RemoteEditsWindowModel::beginOpening(const RemoteEdit& edit) {
    if (!canManage())
        return nullptr;
    const std::optional<RemoteEdit> selected = current();
    // canManage() has already found a selection, so selected holds a value here. The saved state
    // is compared because edit may be a copy taken when a button was drawn.
    if (selected->localOperation || !selected->hasSameSavedState(edit) || !usableWindow())
        return nullptr;
    auto request = std::make_shared<OpenRequest>(OpenRequest{Uuid::random(), edit, window_});
    // With opening_ set canManage() is false, so a second attempt is refused until this one ends
    // or is cancelled.
    editorAttempt_ = request->id;
    opening_ = true;
    update();
    return request;
}

void RemoteEditsWindowModel::chooseEditor(const RemoteEdit& edit) {
    std::shared_ptr<OpenRequest> request = beginOpening(edit);
    if (!request)
        return;
    std::shared_ptr<EditorPicker> picker;
    if (!model_.closedWindow() && pickerPresenter_ && request->window) {
        QPointer<RemoteEditsWindowModel> self(this);
        QPointer<WorkspaceModel> workspace(&model_);
        picker = pickerPresenter_(
            *request->window, "Choose an Editor", edit.original().name(),
            [self, workspace, request](std::optional<EditorPicker::Result> result) {
                if (!self)
                    return;
                // A workspace that is gone or closed turns the choice into a cancellation.
                // finishPicking() still runs, so the picker and opening_ are cleared.
                if (!workspace || workspace->closedWindow())
                    result.reset();
                self->finishPicking(request, std::move(result));
            });
    }
    editorPicker_ = std::move(picker);
    // Without a picker no completion will come, so the attempt ends here. The id is compared so
    // that opening_ is left alone if the attempt was replaced while the picker was being
    // presented.
    if (!editorPicker_ && editorAttempt_ == request->id)
        opening_ = false;
    update();
}

// Ends the picker stage. An empty result is a cancelled choice and shows nothing, a failure
// becomes the issue text, and an access goes on to openEditor(); opening_ then stays set for
// runOpening() to clear.
void RemoteEditsWindowModel::finishPicking(const std::shared_ptr<OpenRequest>& request,
                                           std::optional<EditorPicker::Result> result) {
    if (request->id != editorAttempt_ || !editorPicker_)
        return;
    editorPicker_.reset();
    if (result && matches(*request)) {
        if (const auto* access =
                std::get_if<std::shared_ptr<const EditorApplicationAccess>>(&*result)) {
            openEditor(request, *access);
            update();
            return;
        }
        issue_ = std::get<EditorPreferencesFailure>(*result).description();
    }
    if (request->id == editorAttempt_)
        opening_ = false;
    update();
}

// A missing preferred editor also compares unequal to drawn, so a rule removed since the drawing
// raises the same failure as a replaced one, and no attempt is begun.
void RemoteEditsWindowModel::openInPreferredEditor(const RemoteEdit& edit,
                                                   const EditorApplication& drawn) {
    // The rules may have changed since the button was drawn.
    if (preferredEditor(edit) != drawn) {
        raise(EditorPreferencesFailure(EditorPreferencesFailure::Case::changed).description());
        return;
    }
    std::shared_ptr<OpenRequest> request = beginOpening(edit);
    if (request)
        openEditor(std::move(request), drawn);
}

void RemoteEditsWindowModel::openEditor(std::shared_ptr<OpenRequest> request, EditorChoice editor) {
    runOpening(std::move(request), std::move(editor));
}

// Request and editor are taken by value: a coroutine keeps its value parameters in its frame,
// while a reference could dangle once the caller has returned. After each co_await self is tested
// before a member is used, as this object may be destroyed during the wait.
QCoro::Task<> RemoteEditsWindowModel::runOpening(std::shared_ptr<OpenRequest> request,
                                                 EditorChoice editor) {
    QPointer<RemoteEditsWindowModel> self(this);
    std::optional<EditorLaunch> launch;
    if (const auto* saved = std::get_if<EditorApplication>(&editor)) {
        std::exception_ptr failure;
        try {
            // Awaited tasks are named first: the compiler mishandles
            // temporaries of a co_await expression.
            QCoro::Task<EditorLaunch> resolving = model_.editorPreferences().resolve(*saved);
            launch = co_await resolving;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure && matches(*request))
            raise(failureText(failure));
    } else {
        // A picked application already comes with its access, so nothing is resolved and there is
        // no warning.
        launch = EditorLaunch{std::get<std::shared_ptr<const EditorApplicationAccess>>(editor),
                              std::nullopt};
    }
    // A launch no longer wanted is dropped here, and its access with it.
    if (launch && matches(*request)) {
        std::exception_ptr failure;
        try {
            // The test itself is handed over, not its result, so the question can be asked again
            // while the launch is under way.
            std::function<bool()> isCurrent = [self, request] {
                return self && self->matches(*request);
            };
            QCoro::Task<> starting = model_.openEditor(request->edit, *launch, isCurrent);
            co_await starting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A failure takes precedence over the launch's own warning, and neither is shown for an
        // attempt that no longer counts.
        if (matches(*request)) {
            if (failure)
                raise(failureText(failure));
            else if (launch->warning)
                raise(*launch->warning);
        }
    }
    // Compared by id alone and not with matches(): if the selection moved during the launch
    // matches() is false, yet opening_ must still be cleared or the commands would stay disabled.
    if (request->id == editorAttempt_) {
        opening_ = false;
        update();
    }
}

// Tells whether an attempt still counts, judged afresh at each call. For an attempt begun on copy
// A, selecting B makes this false, and going back to an unchanged A before the next step makes it
// true again.
bool RemoteEditsWindowModel::matches(const OpenRequest& request) const {
    if (!visible_ || !opening_ || editorAttempt_ != request.id || model_.closedWindow())
        return false;
    if (!request.window || !request.window->isVisible())
        return false;
    const std::optional<RemoteEdit> selected = current();
    return selected && selected->id() == request.edit.id() &&
           selected->hasSameSavedState(request.edit);
}

// Works without a picker too: the random id also invalidates a launch under way and a pending
// reveal. editorPicker_ is emptied before cancel() runs, so a completion called from inside it
// finds no picker either.
void RemoteEditsWindowModel::cancelEditorPicker() {
    editorAttempt_ = Uuid::random();
    // Its completion then finds its attempt stale.
    if (std::shared_ptr<EditorPicker> picker = std::exchange(editorPicker_, nullptr))
        picker->cancel();
    opening_ = false;
    update();
}

bool RemoteEditsWindowModel::revealWanted(const Uuid& attempt,
                                          const QPointer<WorkspaceWindow>& window) const {
    return visible_ && !model_.closedWindow() && editorAttempt_ == attempt && window &&
           window->isVisible();
}

// Passes on the current attempt id instead of making one, so opening_ stays unset and the commands
// stay enabled. An editor attempt begun before the path is known abandons the reveal.
void RemoteEditsWindowModel::showInFileManager(const RemoteEdit& edit) {
    if (!window_)
        return;
    runReveal(edit, editorAttempt_, window_);
}

QCoro::Task<> RemoteEditsWindowModel::runReveal(RemoteEdit edit, Uuid attempt,
                                                QPointer<WorkspaceWindow> window) {
    QPointer<RemoteEditsWindowModel> self(this);
    std::string working;
    std::exception_ptr failure;
    try {
        // Only the path is named here: the file manager is shown the copy
        // even when it has gone meanwhile.
        auto naming = EditorApplicationWork::perform(this, [edit] { return edit.file("Working"); });
        working = co_await naming;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !revealWanted(attempt, window))
        co_return;
    // A path is shown only if the selected copy still has the same saved state. A failure needs
    // only the same copy, so its text appears even when the state has changed meanwhile.
    const std::optional<RemoteEdit> selected = current();
    if (!failure) {
        if (selected && selected->hasSameSavedState(edit))
            revealer_(working);
    } else if (selected && selected->id() == edit.id()) {
        raise(failureText(failure));
    }
}

} // namespace tervalane
