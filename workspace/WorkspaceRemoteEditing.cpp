/*
 * Carries an Edit command from the selected server file to an open editor. editRemote validates
 * the row and captures a request, takes the preferred editor or asks the picker for one, and hands
 * both to prepareRemoteEdit, which marks a file operation and starts the runRemoteEdit coroutine.
 * Two generation ids and the captured row, path, window and connection tie the request to the
 * workspace, and matches compares them again after each wait. Once the working copy exists it is
 * kept, and later failures only change what the user is told.
 */
#include "store/SiteStore.h"
#include "store/TransferRecord.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <algorithm>

// Edit and Edit With… on a server file: settle the editor, open the working
// copy, list it, show the working copies and open the editor, re-checking at
// every step that the request still describes what the workspace shows.

namespace tervalane {

namespace {

const char* const choiceChangedText =
    "The workspace changed while choosing an editor. Select the server file again and choose "
    "Edit With…. No working copy was opened.";
const char* const openingChangedText = "The workspace changed while opening the editor. Select "
                                       "the server file again. No working copy was opened.";
const char* const reloadFailedText =
    "The working copy is ready and has been kept, but the Remote Edits list could not be "
    "refreshed. You can still open this copy from Remote Edits.";
const char* const changedAfterDownloadText =
    "The working copy is ready and has been kept in Remote Edits. The workspace changed before "
    "the editor could be opened.";
const char* const editorFailedText =
    "The working copy is ready and has been kept in Remote Edits, but the editor could not be "
    "opened.";

// The row must equal a listed one as a whole, so a listing that now shows the file differently no
// longer contains it.
bool hasRow(const std::vector<FileRow>& rows, const FileRow& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

} // namespace

// One accepted Edit command: copies of what it was given for.
struct WorkspaceModel::RemoteEditorRequest {
    FileRow row;
    RemoteEntry entry;
    RemotePath parent;
    Connection connection;
    Uuid sessionGeneration;
    Uuid editorChoiceGeneration;
    QPointer<WorkspaceWindow> window;
};

// Does not ask whether the workspace is quiescent. The callers that start an operation test that
// separately, while runRemoteEdit relies on this check during its own operation.
bool WorkspaceModel::matches(const RemoteEditorRequest& request) const {
    return !closedWindow_ && sessionGeneration_ == request.sessionGeneration &&
           editorChoiceGeneration_ == request.editorChoiceGeneration && request.window &&
           request.window->isVisible() && workspaceWindow_.data() == request.window.data() &&
           !remoteBusy_ && remotePath_ == request.parent && connection_ &&
           TransferRecord::Endpoint(request.connection).matches(*connection_) &&
           hasRow(remoteRows_, request.row);
}

void WorkspaceModel::editRemote(const FileRow& row, bool usingPreferredEditor,
                                std::function<void()> showWorkingCopies) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !quiescent() || remoteBusy_ || !hasRow(remoteRows_, row))
        return;
    // Only a regular file with a known size can be edited, and only while connected.
    if (!row.remoteEntry || row.remoteEntry->kind() != EntryKind::file ||
        !row.remoteEntry->size() || !connection_)
        return;
    WorkspaceWindow* window = workspaceWindow_.data();
    // A hidden window, an attached sheet or an application modal window ends the command silently.
    if (!window || !window->isVisible() || window->hasAttachedSheet() ||
        window->appModalWindowOpen())
        return;
    // A new id for each command makes an earlier one stale: a picker still open for it returns
    // without effect, and its request no longer matches.
    editorChoiceGeneration_ = Uuid::random();
    auto request = std::make_shared<RemoteEditorRequest>(
        RemoteEditorRequest{row, *row.remoteEntry, remotePath_, *connection_, sessionGeneration_,
                            editorChoiceGeneration_, window});

    if (usingPreferredEditor) {
        const EditorPreferencesModel& preferences = *editorPreferences_;
        // The editor stays empty when the preferences have no snapshot or name no editor for this
        // file, and both cases report the same failure.
        std::optional<EditorApplication> editor;
        if (preferences.snapshot())
            editor = preferences.settings().preferredEditor(row.name());
        if (!editor) {
            setError(
                EditorPreferencesFailure(EditorPreferencesFailure::Case::changed).description());
            return;
        }
        prepareRemoteEdit(std::move(request), *editor, std::move(showWorkingCopies));
        return;
    }
    if (!editorPickerPresenter_)
        return;
    QPointer<WorkspaceModel> self(this);
    // The picker answers later, so the callback holds the model weakly and shares the request. No
    // result means that no editor was chosen, and nothing is reported.
    editorPickerPresenter_(
        window, "Choose an Editor", row.name(),
        [self, request, showWorkingCopies](std::optional<EditorPicker::Result> result) {
            if (!self || self->closedWindow_ || !result)
                return;
            // A later Edit command replaced this choice.
            if (self->editorChoiceGeneration_ != request->editorChoiceGeneration)
                return;
            if (!self->quiescent() || !self->matches(*request)) {
                self->setError(choiceChangedText);
                return;
            }
            // The result holds either a preferences failure or access to the chosen editor; the
            // std::get below relies on the failure having been handled here.
            if (const auto* failure = std::get_if<EditorPreferencesFailure>(&*result)) {
                self->setError(failure->description());
                return;
            }
            self->prepareRemoteEdit(
                request, std::get<std::shared_ptr<const EditorApplicationAccess>>(*result),
                showWorkingCopies);
        });
}

void WorkspaceModel::prepareRemoteEdit(std::shared_ptr<RemoteEditorRequest> request,
                                       RemoteEditorChoice editor,
                                       std::function<void()> showWorkingCopies) {
    if (!quiescent() || !matches(*request))
        return;
    // The token is marked before the coroutine starts, so the operation can already be cancelled
    // during its first wait.
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    markFileOperation(token, true);
    runRemoteEdit(this, std::move(request), std::move(editor), std::move(showWorkingCopies),
                  std::move(token));
}

// Everything is taken by value because it must live in the coroutine frame across the waits. The
// workspace is a weak pointer, since it can be destroyed during any of them.
QCoro::Task<> WorkspaceModel::runRemoteEdit(QPointer<WorkspaceModel> workspace,
                                            std::shared_ptr<RemoteEditorRequest> request,
                                            RemoteEditorChoice editor,
                                            std::function<void()> showWorkingCopies,
                                            std::shared_ptr<CancellationToken> token) {
    // Every stop below ends the operation this way: its token and flag go,
    // unless a later operation took them over.
    const auto finish = [&] {
        // Only the operation still holding the mark restarts the dispatcher.
        if (workspace && workspace->markFileOperation(token, false))
            workspace->pump();
    };
    const auto stillWanted = [&] {
        return workspace && !token->isCancelled() && workspace->matches(*request);
    };

    EditorLaunch launch;
    // A saved editor still has to be resolved and may bring a warning; the picker's choice already
    // carries its access and is used as it is.
    if (const auto* saved = std::get_if<EditorApplication>(&editor)) {
        try {
            QCoro::Task<EditorLaunch> resolving = workspace->editorPreferences_->resolve(*saved);
            launch = co_await resolving;
        } catch (...) {
            if (stillWanted())
                workspace->setError(failureText(std::current_exception()));
            finish();
            co_return;
        }
    } else {
        launch.access = std::get<std::shared_ptr<const EditorApplicationAccess>>(editor);
    }
    // Cancelling or closing stops without a message. Only a workspace that is still open but has
    // changed gets the explanation below.
    if (!workspace || token->isCancelled() || workspace->closedWindow_) {
        finish();
        co_return;
    }
    if (!workspace->matches(*request)) {
        workspace->setError(openingChangedText);
        finish();
        co_return;
    }

    RemoteEdit edit = [&] {
        // Replaced below; RemoteEdit has no empty form.
        return RemoteEdit(Uuid::random(), TransferRecord::Endpoint(request->connection), {},
                          request->entry);
    }();
    try {
        // The store, request and token are captured by value, so the worker does not touch the
        // workspace.
        auto opening = workspace->worker().run(
            QCoreApplication::instance(), [request, store = workspace->store_, token] {
                return RemoteEdit::begin(request->entry, request->parent, request->connection,
                                         *store, *token, Uuid::random(), false);
            });
        RemoteEdit::Opened opened = co_await opening;
        edit = std::move(opened.edit);
    } catch (...) {
        // An error is shown only while the request is still wanted, but the operation is finished
        // in either case.
        if (stillWanted())
            workspace->setError(failureText(std::current_exception()));
        finish();
        co_return;
    }
    if (!workspace)
        co_return;
    // An edit with the same id is replaced in place instead of listed twice. If the second of
    // three has that id, the offset is 1 and the new list still has three entries; with no match
    // it is appended.
    auto listed = std::find_if(workspace->edits_.begin(), workspace->edits_.end(),
                               [&](const RemoteEdit& one) { return one.id() == edit.id(); });
    std::vector<RemoteEdit> edits = workspace->edits_;
    if (listed != workspace->edits_.end())
        edits[static_cast<std::size_t>(listed - workspace->edits_.begin())] = edit;
    else
        edits.push_back(edit);
    workspace->publish(workspace->edits_, std::move(edits));
    workspace->setSelectedRemoteEditID(edit.id());
    // Tested only after the list was published, so a working copy that was already made appears
    // there even if the operation was cancelled meanwhile.
    if (token->isCancelled() || workspace->closedWindow_) {
        finish();
        co_return;
    }

    std::vector<std::string> messages;
    if (launch.warning)
        messages.push_back(*launch.warning);
    // A failed reload does not stop the editor from opening; its text waits in messages together
    // with a launch warning.
    try {
        QCoro::Task<> reload = workspace->loadEdits();
        co_await reload;
    } catch (...) {
        messages.push_back(std::string(reloadFailedText) + "\n\n" +
                           failureText(std::current_exception()));
    }
    if (!workspace || token->isCancelled() || workspace->closedWindow_) {
        finish();
        co_return;
    }
    if (!workspace->matches(*request)) {
        workspace->setError(changedAfterDownloadText);
        finish();
        co_return;
    }
    if (showWorkingCopies)
        showWorkingCopies();
    try {
        // The same test as stillWanted, but with its own copies, so it does not depend on this
        // frame's variables.
        QCoro::Task<> opening = workspace->openEditor(edit, launch, [workspace, token, request] {
            return workspace && !token->isCancelled() && workspace->matches(*request);
        });
        co_await opening;
        // Collected messages are shown only after the editor opened, joined by a blank line. If
        // opening fails, the failure text is shown in their place.
        if (stillWanted() && !messages.empty()) {
            std::string text;
            for (const std::string& message : messages)
                text += (text.empty() ? "" : "\n\n") + message;
            workspace->setError(text);
        }
    } catch (...) {
        if (stillWanted())
            workspace->setError(std::string(editorFailedText) + "\n\n" +
                                failureText(std::current_exception()));
    }
    finish();
}

} // namespace tervalane
