#include "platform/Uuid.h"
#include "transfer/core/DropInbox.h"
#include "transfer/core/FinderTransfer.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/UploadDropRemoval.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <QPointer>

// A server selection copied on the same server through a private drop inbox
// and the upload review.

namespace tervalane {

namespace {

constexpr std::size_t pasteLimit = 100'000;

bool copyable(const RemoteEntry& entry) {
    return entry.kind() == EntryKind::file || entry.kind() == EntryKind::directory;
}

// TODO(lead): admitPromise from 11e. Until it lands, the same admission
// without promiseToken: the journal ready, the whole family idle, online,
// awake and the queue running; the token is this workspace's file operation.
std::shared_ptr<CancellationToken> admitPaste(WorkspaceModel& workspace) {
    if (!workspace.journalReady() || !workspace.quiescent() || workspace.changingFiles() ||
        !workspace.online() || workspace.sleeping() || workspace.queuePaused())
        return nullptr;
    auto token = CancellationToken::make(0);
    workspace.markFileOperation(token, true);
    return token;
}

// The target folder is still listed in parent exactly as it was shown.
void checkDestination(const RemotePath& parent, const std::optional<RemoteEntry>& target,
                      const Connection& connection, CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
    if (!target)
        return;
    for (const RemoteEntry& listed : CurlTransport().list(parent, connection, token, false, false))
        if (listed.id() == target->id() && listed == *target)
            return;
    throw TervalaneError(TervalaneError::Case::changedSource);
}

FinderDrop stage(const PromisedSelection& selection, const RemotePath& parent,
                 const RemotePath& destination, const std::optional<RemoteEntry>& target,
                 const Connection& connection, const TransferRecord::Endpoint& endpoint,
                 CancellationToken& token) {
    const std::string inbox = DropInbox::create();
    try {
        checkDestination(parent, target, connection, token);
        std::vector<std::string> urls;
        for (const RemoteEntry& entry : selection.entries) {
            // A server's name becomes one component inside the inbox, never
            // a path; a second item of the same name fails, never replaces.
            RemotePath::validate(entry.name());
            const std::string item = inbox + "/" + entry.name();
            FinderTransfer::write(entry, selection.remote, item, selection.connection, token);
            urls.push_back(item);
        }
        checkDestination(parent, target, connection, token);
        return FinderDrop{inbox, std::move(urls), destination, endpoint};
    } catch (...) {
        if (const std::optional<Uuid> drop = Uuid::parse(inbox.substr(inbox.rfind('/') + 1)))
            DropInbox::removeDropFolder(*drop);
        throw;
    }
}

QCoro::Task<> runRemotePaste(QPointer<WorkspaceModel> workspace, PromisedSelection selection,
                             RemotePath parent, RemotePath destination,
                             std::optional<RemoteEntry> target, Connection connection,
                             std::shared_ptr<CancellationToken> token) {
    const TransferRecord::Endpoint endpoint(connection);
    std::optional<FinderDrop> drop;
    std::exception_ptr failure;
    try {
        // A named awaiter: GCC 12 mishandles a closure made inside co_await.
        // Resumed even after the workspace is gone, so the inbox still goes.
        auto staging = workspace->worker().run(
            QCoreApplication::instance(),
            [selection, parent, destination, target, connection, endpoint, token] {
                return stage(selection, parent, destination, target, connection, endpoint, *token);
            });
        drop = co_await staging;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!workspace) {
        if (drop)
            removeDropInbox(drop->root);
        co_return;
    }
    const bool wanted = !workspace->closedWindow() && !token->isCancelled();
    if (drop) {
        const auto& now = workspace->connection();
        if (wanted && now && drop->endpoint.matches(*now)) {
            discardPendingDrop(*workspace);
            workspace->setPendingDrop(std::move(drop));
            workspace->setShowUpload(true);
        } else {
            removeDropInbox(drop->root);
            failure = std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled));
        }
    }
    if (failure && wanted)
        workspace->setError(failureText(failure));
    // TODO(lead): promiseToken from 11e is cleared here, between the two.
    workspace->markFileOperation(token, false);
    workspace->pump();
}

} // namespace

bool WorkspaceModel::prepareRemotePaste(const PromisedSelection& selection,
                                        const std::optional<RemoteEntry>& target) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || remoteBusy_ || localBusy_)
        return false;
    if (selection.entries.empty() || selection.entries.size() > pasteLimit ||
        !std::ranges::all_of(selection.entries, copyable))
        return false;
    if (!connection_ || !TransferRecord::Endpoint(selection.connection).matches(*connection_))
        return false;
    const RemotePath parent = remotePath_;
    RemotePath destination = parent;
    if (target) {
        if (target->kind() != EntryKind::directory || target->namesOnly.value_or(false))
            return false;
        const bool shown = std::ranges::any_of(remoteRows_, [&](const FileRow& row) {
            return row.remoteEntry && row.remoteEntry->id() == target->id() &&
                   *row.remoteEntry == *target;
        });
        if (!shown)
            return false;
        try {
            destination = parent.appending(target->name());
        } catch (const TervalaneError&) {
            return false;
        }
    }
    std::shared_ptr<CancellationToken> token = admitPaste(*this);
    if (!token)
        return false;
    runRemotePaste(this, selection, parent, std::move(destination), target, *connection_,
                   std::move(token));
    return true;
}

} // namespace tervalane
