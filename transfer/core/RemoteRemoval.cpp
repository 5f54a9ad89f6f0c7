/*
 * Removes one server item with everything below it. review() checks the item against a listing of
 * its parent, then a Walk builds the tree of nodes and counts them. remove() repeats the review,
 * requires an equal tree and gives it to a Deletion, which works children first and lists the
 * surrounding folders again before each command. Its count of accepted commands decides whether an
 * error leaves unchanged or inside a PartialFailure.
 */
#include "transfer/core/RemoteRemoval.h"

#include "transfer/core/RemoteLevel.h"

#include <set>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;

std::vector<RemoteEntry> listFolder(RemoteFileCommands& server, const RemotePath& folder,
                                    const Connection& connection, CancellationToken& token) {
    return server.list(folder, connection, token, false, false);
}

class Walk {
public:
    Walk(RemoteFileCommands& server, const Connection& connection, CancellationToken& token)
        : server_(server), connection_(connection), token_(token) {}

    // Unlike the permission walk, the depth is tested per item: an empty
    // folder at the last allowed depth passes.
    RemoteRemoval::Node visit(const RemoteEntry& entry, const RemotePath& folder, int depth) {
        if (token_.isCancelled())
            throw TervalaneError(Case::cancelled);
        // Deleting needs either the file or the folder form of the command, and an unknown kind
        // does not tell which, so the review ends here.
        if (entry.kind() == EntryKind::unknown)
            throw TervalaneError(Case::unsafeName);
        if (++count > remoteLevel::maximumEntries || depth > remoteLevel::maximumDepth)
            throw TervalaneError(Case::listingTooLarge);
        RemoteRemoval::Node node{entry, {}};
        // Everything but a folder is a leaf. A symbolic link is planned as itself, and nothing
        // behind it is listed.
        if (entry.kind() != EntryKind::directory)
            return node;
        // The same folder twice means a link the listing showed as a folder.
        if (entry.unique() && !seenUnique_.insert(*entry.unique()).second)
            throw TervalaneError(Case::unsafeName);
        const RemotePath path = entry.pathIn(folder);
        for (const RemoteEntry& child :
             remoteLevel::sortedByIdentity(listFolder(server_, path, connection_, token_)))
            node.children.push_back(visit(child, path, depth + 1));
        return node;
    }

    std::int64_t count = 0;

private:
    RemoteFileCommands& server_;
    const Connection& connection_;
    CancellationToken& token_;
    std::set<std::string> seenUnique_;
};

// A folder enclosing the item being deleted, with the folder holding it.
struct Ancestor {
    RemotePath parent;
    // Points into the reviewed tree, which must outlive this and stay in place.
    const RemoteEntry* entry;
};

// Deletes bottom up, counting every delete command the server accepted.
class Deletion {
public:
    Deletion(RemoteFileCommands& server, const Connection& connection, CancellationToken& token)
        : server_(server), connection_(connection), token_(token) {}

    // Expects ancestors outermost first and restores it on a normal return; an exception leaves it
    // as it stood. For a folder holding one file, the file goes first, then the folder, and
    // confirmed grows by 2.
    void remove(const RemoteRemoval::Node& node, const RemotePath& folder,
                std::vector<Ancestor>& ancestors) {
        if (token_.isCancelled())
            throw TervalaneError(Case::cancelled);
        check(ancestors);
        const RemotePath path = node.entry.pathIn(folder);
        {
            // The block frees this listing before the recursion, which would otherwise hold one
            // for every level.
            const std::vector<RemoteEntry> listing =
                listFolder(server_, folder, connection_, token_);
            const RemoteEntry* listed = remoteLevel::withIdentity(listing, node.entry.id());
            if (!listed || !(*listed == node.entry))
                throw TervalaneError(Case::changedSource);
        }
        if (node.entry.kind() != EntryKind::directory) {
            server_.perform(CurlTransport::FileAction::remove(path, false), connection_, token_);
            // Counted only once perform has returned. A command that throws is not counted,
            // although the server may have carried it out.
            ++confirmed;
            return;
        }
        ancestors.push_back({folder, &node.entry});
        for (const RemoteRemoval::Node& child : node.children)
            remove(child, path, ancestors);
        ancestors.pop_back();
        // Removing the children took further exchanges, so the enclosing folders are checked again
        // before this folder's own command.
        check(ancestors);
        // Size and time changed with the contents; kind and unique fact must not.
        if (!isSameFolder(listFolder(server_, folder, connection_, token_), node.entry) ||
            !listFolder(server_, path, connection_, token_).empty())
            throw TervalaneError(Case::changedSource);
        // Reached only when the folder was just listed as empty, so an entry added since the
        // review stops the run with changedSource.
        server_.perform(CurlTransport::FileAction::remove(path, true), connection_, token_);
        ++confirmed;
    }

    std::int64_t confirmed = 0;

private:
    static bool isSameFolder(const std::vector<RemoteEntry>& listing, const RemoteEntry& folder) {
        const RemoteEntry* listed = remoteLevel::withIdentity(listing, folder.id());
        return listed && listed->kind() == EntryKind::directory &&
               listed->unique() == folder.unique();
    }

    // Outermost first, so a folder moved away higher up stops the run
    // before anything is deleted below it.
    void check(const std::vector<Ancestor>& ancestors) {
        for (const Ancestor& ancestor : ancestors) {
            const std::vector<RemoteEntry> listing =
                listFolder(server_, ancestor.parent, connection_, token_);
            if (listing.empty() || !isSameFolder(listing, *ancestor.entry))
                throw TervalaneError(Case::changedSource);
        }
    }

    RemoteFileCommands& server_;
    const Connection& connection_;
    CancellationToken& token_;
};

} // namespace

// The text reads underlying_ and not the moved-from parameter. Members are initialised in
// declaration order, so underlying_ has to be declared before description_.
RemoteRemoval::PartialFailure::PartialFailure(std::int64_t completed, TervalaneError underlying)
    : completed_(completed), underlying_(std::move(underlying)),
      description_("Confirmed removal of " + std::to_string(completed) +
                   " items before stopping. Refresh the folder to check the last operation. " +
                   underlying_.description()) {}

RemoteRemoval RemoteRemoval::review(const RemoteEntry& item, const RemotePath& parent,
                                    const Connection& connection, CancellationToken& token,
                                    RemoteFileCommands& server) {
    const std::vector<RemoteEntry> listing = listFolder(server, parent, connection, token);
    const RemoteEntry* listed = remoteLevel::withIdentity(listing, item.id());
    if (!listed || !(*listed == item))
        throw TervalaneError(Case::changedSource);
    Walk walk(server, connection, token);
    Node root = walk.visit(item, parent, 0);
    // The count includes the item itself: a folder with two files gives 3.
    return {std::move(root), parent, walk.count};
}

void RemoteRemoval::remove(const Connection& connection, CancellationToken& token,
                           RemoteFileCommands& server) const {
    // Compares the whole tree, so an added, missing or altered entry at any level stops the run
    // before the first delete.
    if (!(review(root.entry, parent, connection, token, server).root == root))
        throw TervalaneError(Case::changedSource);
    Deletion deletion(server, connection, token);
    std::vector<Ancestor> ancestors;
    try {
        deletion.remove(root, parent, ancestors);
    } catch (const TervalaneError& error) {
        // With nothing confirmed the original error goes on as it is, so a caller can still tell
        // its case; after that the count has to travel with it.
        if (deletion.confirmed > 0)
            throw PartialFailure(deletion.confirmed, error);
        throw;
    }
}

} // namespace tervalane
