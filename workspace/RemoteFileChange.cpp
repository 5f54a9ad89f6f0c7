/*
 * Carries out a server pane command by checking against a fresh listing and then acting. The
 * helpers refuse a bad name, a taken name or a changed row by throwing, before the server is asked
 * to change anything. After that most commands come down to a single create, rename or remove;
 * deleting a folder is handed to its RemoteRemoval, and a duplicate goes down into a drop folder
 * and back up as an UploadBatch.
 */
#include "workspace/RemoteFileChange.h"

#include "platform/Unicode.h"
#include "transfer/core/DropInbox.h"
#include "transfer/core/FinderTransfer.h"
#include "transport/TervalaneError.h"
#include "workspace/FileOperationNames.h"

#include <algorithm>

namespace tervalane {

namespace {

using Case = TervalaneError::Case;
using FileAction = CurlTransport::FileAction;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

bool isFTP(const Connection& connection) {
    return connection.transport() != TransferProtocol::sftp;
}

// A path of the chosen name in the folder, refused before anything is sent
// when the site's filename encoding cannot carry it.
RemotePath chosenPath(const RemotePath& folder, const std::string& name,
                      const Connection& connection) {
    checkChosenName(name);
    RemotePath path = folder.appending(name);
    path.encoded(connection.filenameEncoding());
    return path;
}

void requireFree(const std::vector<RemoteEntry>& listing, const std::string& name) {
    if (std::ranges::any_of(listing,
                            [&](const RemoteEntry& entry) { return entry.name() == name; }))
        fail(Case::destinationExists);
}

// Lowercased, then composed to NFC, so “CAFÉ” with one composed letter and “café” with a separate
// accent compare equal.
std::string folded(std::string_view name) {
    return unicode::nfc(unicode::lowercased(name));
}

// An FTP server may match names without regard to case, so a new name that
// folds to another entry's is refused there; the item itself may change case.
void requireFreeOverFTP(const std::vector<RemoteEntry>& listing, const RemoteEntry& item,
                        const std::string& name) {
    const std::string wanted = folded(name);
    for (const RemoteEntry& entry : listing)
        if (entry.id() != item.id() && folded(entry.name()) == wanted)
            fail(Case::destinationExists);
}

// Finds the entry by ID, then demands full equality, so an entry that differs from what the row
// showed is refused as a changed source. The returned reference points into listing, which must
// outlive it.
const RemoteEntry& prove(const BrowserRequest& request, const std::vector<RemoteEntry>& listing) {
    if (!request.row || !request.row->remoteEntry)
        fail(Case::changedSource);
    const RemoteEntry& seen = *request.row->remoteEntry;
    const std::string id = seen.id();
    const auto found =
        std::ranges::find_if(listing, [&](const RemoteEntry& entry) { return entry.id() == id; });
    if (found == listing.end() || !(*found == seen))
        fail(Case::changedSource);
    return *found;
}

// Compares whole components, not text: /a/b is a prefix of itself and of /a/b/c, but not of /a/bc.
bool startsWith(const RemotePath& path, const RemotePath& prefix) {
    const auto& components = path.components();
    const auto& leading = prefix.components();
    return components.size() >= leading.size() &&
           std::equal(leading.begin(), leading.end(), components.begin());
}

// The item is downloaded under the copy's name and uploaded from there. Both name checks come
// before the drop folder is created, so a refusal leaves nothing to clean up.
void duplicate(const RemoteEntry& item, const RemotePath& parent,
               const std::vector<RemoteEntry>& listing, const std::string& value,
               const Connection& connection, SiteStore& store, CancellationToken& token,
               const UploadBatch::Update& update) {
    chosenPath(parent, value, connection);
    requireFree(listing, value);
    const std::string inbox = DropInbox::create();
    // The last path component of the drop folder is its UUID, which the cleanup below needs.
    const std::optional<Uuid> drop = Uuid::parse(inbox.substr(inbox.rfind('/') + 1));
    if (!drop)
        fail(Case::invalidStage);
    const std::string copy = inbox + "/" + value;
    try {
        FinderTransfer::write(item, parent, copy, connection, token);
    } catch (...) {
        DropInbox::removeDropFolder(*drop);
        throw;
    }
    // Once the batch is recorded it reads its file from the drop folder for a
    // later retry; before that nothing refers to the folder.
    bool recorded = false;
    const UploadBatch::Update announce = [&](const UploadBatch& batch) {
        recorded = true;
        update(batch);
    };
    try {
        UploadBatch::run({copy}, inbox, parent, std::nullopt, false, connection, store, token,
                         announce);
    } catch (...) {
        if (!recorded)
            DropInbox::removeDropFolder(*drop);
        throw;
    }
    // Reached only when the batch ran without throwing; the local copy is then dropped even though
    // the batch was recorded.
    DropInbox::removeDropFolder(*drop);
}

} // namespace

void changeRemote(const BrowserRequest& request, const std::string& value,
                  const std::optional<RemoteRemoval>& removal, SiteStore& store,
                  CancellationToken& token, const UploadBatch::Update& update,
                  RemoteFileCommands& server) {
    if (!request.connection)
        fail(Case::unsupportedProtocol);
    const Connection& connection = *request.connection;
    const RemotePath& parent = request.remote;

    // Handled ahead of prove(), because a new folder has no row to check.
    if (request.kind == BrowserCommand::folder) {
        const RemotePath path = chosenPath(parent, value, connection);
        const auto listing = server.list(parent, connection, token, false, false);
        requireFree(listing, value);
        server.perform(FileAction::createDirectory(path), connection, token);
        return;
    }

    const auto listing = server.list(parent, connection, token, false, false);
    const RemoteEntry& item = prove(request, listing);
    const RemotePath itemPath = item.pathIn(parent);

    switch (request.kind) {
    case BrowserCommand::rename: {
        const RemotePath target = chosenPath(parent, value, connection);
        // The listing includes the item itself, so its unchanged name is refused here, while a
        // rename from Notes to notes passes this test and the FTP one unless another entry is in
        // the way.
        requireFree(listing, value);
        if (isFTP(connection))
            requireFreeOverFTP(listing, item, value);
        server.perform(FileAction::rename(itemPath, target), connection, token);
        return;
    }
    case BrowserCommand::move: {
        // With the item /a/b, the destination /a would leave it where it is, and /a/b or /a/b/c
        // would put it inside itself; all three are refused.
        const RemotePath destination = parent.resolving(value);
        if (destination == parent || startsWith(destination, itemPath))
            fail(Case::unsafeName);
        const RemotePath target = destination.appending(item.name());
        target.encoded(connection.filenameEncoding());
        // The name must be free in the destination, which the listing fetched above does not
        // cover.
        requireFree(server.list(destination, connection, token, false, false), item.name());
        server.perform(FileAction::rename(itemPath, target), connection, token);
        return;
    }
    case BrowserCommand::duplicate:
        duplicate(item, parent, listing, value, connection, store, token, update);
        return;
    case BrowserCommand::remove:
        // A folder goes only by its reviewed plan; without one the command is refused instead of
        // falling back to a plain remove.
        if (item.kind() == EntryKind::directory) {
            if (!removal)
                fail(Case::changedSource);
            removal->remove(connection, token, server);
            return;
        }
        if (item.kind() != EntryKind::file && item.kind() != EntryKind::symbolicLink)
            fail(Case::unsafeName);
        server.perform(FileAction::remove(itemPath, false), connection, token);
        return;
    case BrowserCommand::folder:
    case BrowserCommand::permissions:
    case BrowserCommand::trash:
        break;
    }
    // Permissions and trash requests end here as refusals; a folder request has returned before
    // the switch.
    fail(Case::unsafeName);
}

} // namespace tervalane
