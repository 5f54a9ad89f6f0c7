/*
 * Walks two folder trees side by side and returns one flat list of the paths found on either. walk
 * starts a recursive visit at the root; each visit lists one folder through the caller's
 * functions, has DirectoryComparison pair and classify the items, and appends a node for each row
 * it keeps. The visits share one node list, which gives the output its order and makes the size
 * limit count the whole tree. A node's own methods then use its difference and its two items to
 * tell which sync actions suit it.
 */
#include "sync/FolderComparison.h"

#include "transport/TervalaneError.h"

namespace tervalane::FolderComparison {

namespace {

using DirectoryComparison::Difference;

constexpr std::string_view ownPrefix = ".tervalane-";

struct Walk {
    bool showHidden;
    bool recursive;
    const std::function<bool()>& cancelled;
    const Listing& local;
    const Listing& remote;
    std::vector<Node> nodes;

    void stopWhenCancelled() const {
        if (cancelled())
            throw TervalaneError(TervalaneError::Case::cancelled);
    }

    void visit(const RemotePath& path, bool left, bool right, bool covered) {
        stopWhenCancelled();
        if (path.components().size() > deepestPath)
            throw TervalaneError(TervalaneError::Case::listingTooLarge);
        const std::vector<DirectoryComparison::Item> localItems =
            left ? local(path) : std::vector<DirectoryComparison::Item>{};
        const std::vector<DirectoryComparison::Item> remoteItems =
            right ? remote(path) : std::vector<DirectoryComparison::Item>{};
        for (DirectoryComparison::Row& row :
             DirectoryComparison::compare(localItems, remoteItems)) {
            stopWhenCancelled();
            const std::string& name = row.name();
            // Tested before a node is made, so a name left out doesn't count towards mostNodes and
            // a folder of that name is never entered.
            if (name.starts_with(ownPrefix) || (!showHidden && name.starts_with('.')))
                continue;
            if (nodes.size() >= mostNodes)
                throw TervalaneError(TervalaneError::Case::listingTooLarge);
            // Braces evaluate left to right, so the path is built from name before the two sides
            // are moved out of the row.
            nodes.push_back({path.appending(name), std::move(row.local), std::move(row.remote),
                             row.difference, covered});
            if (!recursive)
                continue;
            // The node may move when the list grows; keep what the descent needs.
            const Node& node = nodes.back();
            const RemotePath child = node.path;
            // A one-sided folder is listed on its own side alone, with the other taken as empty,
            // and covered turns true for its whole subtree.
            if (node.difference == Difference::localOnly &&
                node.local->kind == EntryKind::directory)
                visit(child, true, false, true);
            else if (node.difference == Difference::remoteOnly &&
                     node.remote->kind == EntryKind::directory)
                visit(child, false, true, true);
            else if (node.difference == Difference::folders)
                visit(child, true, true, covered);
        }
    }
};

} // namespace

std::string Node::name() const {
    std::string joined;
    for (const std::string& component : path.components()) {
        if (!joined.empty())
            joined += '/';
        joined += component;
    }
    return joined;
}

bool Node::hasVersionsToReview() const {
    // A pair classified as metadata fails the last test, so allows leaves it nothing but skip.
    return local && remote && local->kind == EntryKind::file && remote->kind == EntryKind::file &&
           local->size && remote->size &&
           (difference == Difference::size || difference == Difference::time ||
            difference == Difference::unknown);
}

bool Node::allows(FolderSyncAction action) const {
    switch (action) {
    case FolderSyncAction::skip:
        return true;
    case FolderSyncAction::upload:
        return difference == Difference::localOnly || hasVersionsToReview();
    case FolderSyncAction::download:
        return difference == Difference::remoteOnly || hasVersionsToReview();
    }
    return false;
}

std::vector<Node> walk(bool showHidden, bool recursive, const std::function<bool()>& cancelled,
                       const Listing& local, const Listing& remote) {
    Walk state{showHidden, recursive, cancelled, local, remote, {}};
    state.visit(RemotePath::root(), true, true, false);
    return std::move(state.nodes);
}

} // namespace tervalane::FolderComparison
