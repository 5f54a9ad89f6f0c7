/*
 * Deletes the selected items of one pane, on the server or on this computer. The whole selection
 * is first proved to match what was shown, and only then are the items removed one by one in their
 * order, so a mismatch found by the proof stops the work before anything is gone. Removals are not
 * rolled back: a failure after the first item is reported as a partial deletion with the number
 * already done.
 */
#include "workspace/FileDeletion.h"

#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "store/FileIdentity.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/FileOperationError.h"
#include "workspace/LocalFileChange.h"
#include "workspace/RemoteFileChange.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tervalane {

namespace {

using Case = TervalaneError::Case;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

void checkCancel(const CancellationToken& token) {
    if (token.isCancelled())
        fail(Case::cancelled);
}

// Compares the selection with a new listing of the folder and reviews each selected directory
// again, since its removal plan may have gone stale after it was shown.
void proveServerItems(const BrowserRequest& request, const std::vector<FileRow>& items,
                      const std::map<std::string, RemoteRemoval>& removals,
                      CancellationToken& token, RemoteFileCommands& server) {
    if (!request.connection)
        fail(Case::changedSource);
    // One listing, looked up by identity, so a large selection costs one pass.
    std::unordered_map<std::string, RemoteEntry> listed;
    for (RemoteEntry& entry : server.list(request.remote, *request.connection, token, false, false))
        listed.emplace(entry.id(), std::move(entry));
    for (const FileRow& item : items) {
        checkCancel(token);
        const auto& entry = item.remoteEntry;
        // An entry of unknown kind or known by name only gives too little to compare, so it is
        // refused; an absent namesOnly counts as false.
        if (!entry || entry->kind() == EntryKind::unknown || entry->namesOnly.value_or(false))
            fail(Case::changedSource);
        const auto found = listed.find(entry->id());
        // Being listed under the same identity is not enough: the listed entry also has to equal
        // the one selected.
        if (found == listed.end() || !(found->second == *entry))
            fail(Case::changedSource);
        if (entry->kind() != EntryKind::directory)
            continue;
        // A directory cannot be deleted without a reviewed plan, so a missing one ends the whole
        // request.
        const auto plan = removals.find(item.id());
        if (plan == removals.end())
            fail(Case::changedSource);
        const RemoteRemoval fresh = RemoteRemoval::review(
            plan->second.root.entry, plan->second.parent, *request.connection, token, server);
        if (!(fresh.root == plan->second.root))
            fail(Case::changedSource);
    }
}

void proveLocalItems(const BrowserRequest& request, const std::vector<FileRow>& items,
                     CancellationToken& token) {
    if (!request.directory)
        fail(Case::invalidStage);
    const std::string folder = platform::standardizedPath(*request.directory);
    try {
        // The folder path has to resolve to itself. If "/home/link" leads to "/srv/data", the two
        // differ and the request is refused, as it is when resolving fails.
        if (platform::standardizedPath(platform::resolvedPath(folder)) != folder)
            fail(Case::invalidStage);
    } catch (const std::system_error&) {
        fail(Case::invalidStage);
    }
    for (const FileRow& item : items) {
        checkCancel(token);
        if (!item.localURL || !item.identity)
            fail(Case::changedSource);
        const std::string path = platform::standardizedPath(*item.localURL);
        const std::size_t slash = path.rfind('/');
        // Each item has to lie directly in the folder. "/tmp/a.txt" gives "/tmp"; for "/a.txt" the
        // slash is at 0, so one character is kept to give "/" instead of an empty parent.
        if (path.substr(0, slash == 0 ? 1 : slash) != folder)
            fail(Case::changedSource);
        struct stat status {};
        // lstat() examines a symbolic link itself and not its target, so the identity compared is
        // that of the item to be deleted.
        if (::lstat(path.c_str(), &status) != 0 || FileIdentity::of(status) != *item.identity)
            fail(Case::changedSource);
    }
}

} // namespace

void deleteItems(const BrowserRequest& request,
                 const std::map<std::string, RemoteRemoval>& removals, SiteStore& store,
                 CancellationToken& token, RemoteFileCommands& server) {
    const std::vector<FileRow> items = request.items();
    std::unordered_set<std::string> ids;
    // A repeated item would already be gone at its second turn, so duplicates are refused before
    // any removal.
    for (const FileRow& item : items)
        if (!ids.insert(item.id()).second)
            fail(Case::changedSource);
    if (items.empty())
        fail(Case::changedSource);
    const bool onServer = request.pane == WorkspaceModel::Pane::remote;
    if (onServer)
        proveServerItems(request, items, removals, token, server);
    else
        proveLocalItems(request, items, token);

    // At the start of each turn i equals the number of items already deleted, which the error
    // handling below relies on.
    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            checkCancel(token);
            // Narrows the request to one row and leaves deletionItems empty, while folder and
            // connection stay those just proved.
            const BrowserRequest single{.kind = request.kind,
                                        .pane = request.pane,
                                        .row = items[i],
                                        .permissionItems = {},
                                        .directory = request.directory,
                                        .remote = request.remote,
                                        .connection = request.connection,
                                        .deletionItems = {}};
            if (onServer) {
                // Files may have no plan and then pass nullopt; for directories proveServerItems()
                // has made sure that one exists.
                const auto plan = removals.find(items[i].id());
                changeRemote(
                    single, "",
                    plan == removals.end() ? std::nullopt
                                           : std::optional<RemoteRemoval>(plan->second),
                    store, token, [](const UploadBatch&) {}, server);
            } else {
                changeLocal(single, "", std::nullopt, token);
            }
        } catch (...) {
            // If the first item fails, no earlier one was deleted and the original error goes on
            // unchanged. If the third of five fails, or the user cancels there, the error reports
            // 2 of 5 with the failure's text.
            if (i == 0)
                throw;
            throw FileOperationError::partialDeletion(onServer, i, items.size(),
                                                      failureText(std::current_exception()));
        }
    }
}

} // namespace tervalane
