#pragma once

#include "sync/FolderComparison.h"
#include "sync/FolderSyncDirection.h"
#include "transport/RemotePath.h"

#include <unordered_map>
#include <vector>

namespace tervalane {

// The user's choice per compared path. A path without an entry is skipped;
// skip itself is never stored.
struct FolderSyncSelection {
    std::unordered_map<RemotePath, FolderSyncAction> actions;

    FolderSyncSelection() = default;
    // The proposal: one-sided paths go to the other side as far as the
    // direction permits; everything else, version pairs included, is skipped.
    FolderSyncSelection(const std::vector<FolderComparison::Node>& nodes,
                        FolderSyncDirection direction);

    // A version pair takes the action alone. A one-sided path spreads it to the
    // one-sided paths of the same difference inside it and, unless skipped, to
    // those above it, so an upload brings its folders along and a skip takes
    // the folder's contents with it. A choice the node or the direction does
    // not allow changes nothing.
    void choose(FolderSyncAction action, const FolderComparison::Node& node,
                const std::vector<FolderComparison::Node>& among, FolderSyncDirection direction);

    // Drops the entries the direction does not permit; adds none back.
    void restrict(FolderSyncDirection direction);

    friend bool operator==(const FolderSyncSelection&, const FolderSyncSelection&) = default;
};

} // namespace tervalane
