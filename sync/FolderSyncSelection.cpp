/*
 * Keeps the map from compared paths to chosen actions consistent while the user edits it. The
 * constructor fills it with a proposal for the one-sided nodes, choose changes one node together
 * with its related paths, and restrict trims the map after the direction changes. Skipping is
 * stored as the absence of an entry, so choose erases where it would otherwise write.
 */
#include "sync/FolderSyncSelection.h"

#include <algorithm>

namespace tervalane {

namespace {

using DirectoryComparison::Difference;
using FolderComparison::Node;

// Whether path equals folder or lies inside it.
bool within(const RemotePath& path, const RemotePath& folder) {
    const auto& inner = path.components();
    const auto& outer = folder.components();
    // The size test comes first so that equal can't read past the end of inner. Whole components
    // are compared: docs/a lies within docs, docs2 does not.
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

} // namespace

FolderSyncSelection::FolderSyncSelection(const std::vector<Node>& nodes,
                                         FolderSyncDirection direction) {
    for (const Node& node : nodes) {
        if (node.difference == Difference::localOnly && direction != FolderSyncDirection::download)
            actions[node.path] = FolderSyncAction::upload;
        else if (node.difference == Difference::remoteOnly &&
                 direction != FolderSyncDirection::upload)
            actions[node.path] = FolderSyncAction::download;
    }
}

void FolderSyncSelection::choose(FolderSyncAction action, const Node& node,
                                 const std::vector<Node>& among, FolderSyncDirection direction) {
    const bool skipping = action == FolderSyncAction::skip;
    if (!skipping && (!node.allows(action) || !permits(direction, action)))
        return;
    const auto set = [&](const RemotePath& path, FolderSyncAction chosen) {
        if (chosen == FolderSyncAction::skip)
            actions.erase(path);
        else
            actions[path] = chosen;
    };
    if (node.hasVersionsToReview()) {
        set(node.path, action);
        return;
    }
    FolderSyncAction side;
    if (node.difference == Difference::localOnly)
        side = FolderSyncAction::upload;
    else if (node.difference == Difference::remoteOnly)
        side = FolderSyncAction::download;
    else
        return;
    if (!permits(direction, side))
        return;
    const FolderSyncAction spread = skipping ? FolderSyncAction::skip : side;
    for (const Node& other : among) {
        // Keeps the spread to one side. Uploading a/b, with a and a/b/c also local only, sets all
        // three; if a is on both sides its difference is another one and it is passed over.
        // Skipping a/b clears a/b and a/b/c but leaves a chosen.
        if (other.difference != node.difference)
            continue;
        if (within(other.path, node.path))
            set(other.path, spread);
        else if (!skipping && within(node.path, other.path))
            set(other.path, side);
    }
}

void FolderSyncSelection::restrict(FolderSyncDirection direction) {
    std::erase_if(actions, [&](const auto& entry) { return !permits(direction, entry.second); });
}

} // namespace tervalane
