/*
 * Packs the chosen rows, the remote path and a copy of the session into a PromisedSelection and
 * hands it to receiveRemoteDrag(). With a local folder that happens at once; without one the
 * folder chooser opens and downloadIntoChosenFolder() finishes the work in a task. The user can
 * browse or reconnect in between, so the task compares the captured selection with the live
 * workspace both before and after it switches the local folder.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

// The Download command: the selected server rows into the local folder,
// asking for one first when the workspace has none.

namespace tervalane {

namespace {

constexpr const char* couldNotBegin = "The download could not begin. ";
constexpr const char* checkAdvice =
    "Check that the server items and destination folder are still available, then try Download "
    "again.";

// Rethrows to get at the type; an exception that is not a TervalaneError counts as a real failure.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind() == TervalaneError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

bool WorkspaceModel::canDownload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    std::vector<FileRow> selected;
    for (const FileRow& row : remoteRows_)
        if (remoteSelection_.contains(row.id()))
            selected.push_back(row);
    if (!canDownload(selected))
        return false;
    // Each selected id must also be among the rows shown in the remote pane; one that is only in
    // remoteRows_ turns the command off. An empty selection passes this test, so that case rests
    // on canDownload(selected) above.
    const std::vector<FileRow>& shown = rows(Pane::remote);
    return std::ranges::all_of(remoteSelection_, [&](const std::string& id) {
        return std::ranges::find(shown, id, &FileRow::id) != shown.end();
    });
}

void WorkspaceModel::enqueueDownloads() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canDownload())
        return;
    // Collected in the order of remoteRows_, not in the order of selecting.
    std::vector<FileRow> selected;
    for (const FileRow& row : remoteRows_)
        if (remoteSelection_.contains(row.id()))
            selected.push_back(row);
    enqueueDownloads(selected);
}

void WorkspaceModel::enqueueDownloads(const std::vector<FileRow>& rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canDownload(rows) || !connection_)
        return;
    PromisedSelection selection{remotePath_, {}, *connection_};
    // Rows without a remote entry are passed over.
    for (const FileRow& row : rows)
        if (row.remoteEntry)
            selection.entries.push_back(*row.remoteEntry);
    // The transfers are brought into view only if the selection was accepted.
    if (localDirectory_) {
        if (receiveRemoteDrag(selection, *localDirectory_))
            setShowTransfers(true);
        return;
    }
    WorkspaceWindow* window = workspaceWindow_.data();
    FolderChooser* chooser = folderChooser();
    // A window busy with another sheet drops the request without a word.
    if (!chooser || (window && window->hasAttachedSheet()))
        return;
    FolderChooser::Request request;
    request.prompt = "Choose";
    request.message = "Choose the folder where Tervalane will save your downloads.";
    // Set before the chooser opens and cleared in its callback, whether or not a folder was
    // chosen.
    setChoosingLocalFolder(true);
    // The answer may come after the workspace is gone, and the pointer is then null. The rows are
    // copied into the callback because the caller's vector need not live that long.
    QPointer<WorkspaceModel> self(this);
    chooser->choose(
        window, std::move(request),
        [self, selection = std::move(selection), rows](std::optional<std::string> chosen) mutable {
            if (!self)
                return;
            self->setChoosingLocalFolder(false);
            if (chosen)
                self->downloadIntoChosenFolder(std::move(selection), std::move(rows),
                                               std::move(*chosen));
        });
}

void WorkspaceModel::downloadIntoChosenFolder(PromisedSelection selection,
                                              std::vector<FileRow> rows, std::string chosen) {
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(
        this,
        [self, selection = std::move(selection), rows = std::move(rows),
         chosen = std::move(chosen)]() -> QCoro::Task<bool> {
            // The session, its folder and the rows must still be the ones asked for.
            const auto unchanged = [&] {
                // The connection is tested first because the next term dereferences it. Another
                // endpoint, another remote folder or rows that can no longer be downloaded all
                // count as a change.
                return self->connection_ &&
                       TransferRecord::Endpoint(selection.connection).matches(*self->connection_) &&
                       self->remotePath_ == selection.remote && self->canDownload(rows);
            };
            std::exception_ptr failure;
            try {
                // Checked before the folder is switched, so a request that has lapsed leaves the
                // local pane where it was.
                if (!unchanged())
                    throw TervalaneError(TervalaneError::Case::changedSource);
                auto choice = self->useLocalFolder(chosen, true);
                co_await std::move(choice);
                if (!self)
                    co_return false;
                // Everything may have moved on during the wait, so the same test runs again, and
                // the local folder must be set before it is dereferenced below.
                if (!unchanged() || !self->localDirectory_)
                    throw TervalaneError(TervalaneError::Case::changedSource);
                self->setFocusedPane(Pane::remote);
                // A refusal becomes an error here, so the user who has just picked a folder gets a
                // message.
                if (!self->receiveRemoteDrag(selection, *self->localDirectory_))
                    throw TervalaneError(TervalaneError::Case::changedSource);
                self->setShowTransfers(true);
            } catch (...) {
                failure = std::current_exception();
            }
            // A cancellation shows no message, yet the task still ends with false.
            if (self && failure && !isCancellation(failure))
                self->setError(std::string(couldNotBegin) + failureText(failure) + "\n\n" +
                               checkAdvice);
            co_return !failure;
        });
}

} // namespace tervalane
