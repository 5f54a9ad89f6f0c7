#pragma once

#include "sync/DirectoryComparison.h"
#include "sync/FolderSyncDirection.h"
#include "transport/RemotePath.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Two folder trees compared level by level through the listings the caller
// gives: the local tree and the server tree under their roots.
namespace tervalane::FolderComparison {

inline constexpr std::size_t deepestPath = 127;
inline constexpr std::size_t mostNodes = 100'000;

// One compared path below both roots (never the roots themselves).
struct Node {
    RemotePath path;
    std::optional<DirectoryComparison::Item> local;
    std::optional<DirectoryComparison::Item> remote;
    DirectoryComparison::Difference difference = DirectoryComparison::Difference::unknown;
    // Inside a folder that exists on one side only, at any depth.
    bool coveredByParent = false;

    // The components joined with "/".
    std::string name() const;
    // Two files of known sizes that differ (or may differ): the user may
    // choose either version.
    bool hasVersionsToReview() const;
    bool allows(FolderSyncAction action) const;

    friend bool operator==(const Node&, const Node&) = default;
};

// The items of one folder, given its path relative to the roots.
using Listing = std::function<std::vector<DirectoryComparison::Item>(const RemotePath&)>;

// Depth-first, pre-order: a folder's node comes right before its contents,
// siblings keep the comparison's order. Names beginning with ".tervalane-"
// (our own temporary files) are always left out, other names beginning with
// "." unless showHidden. With recursive, descends into folders on both sides
// and into one-sided folders (listing that side only); nothing else is
// entered. Throws TervalaneError: cancelled (polled before every folder and
// every row), listingTooLarge for a folder 128 components deep or more than
// 100,000 nodes, or whatever a listing or the comparison throws. The whole
// walk fails; there is no partial result.
std::vector<Node> walk(bool showHidden, bool recursive, const std::function<bool()>& cancelled,
                       const Listing& local, const Listing& remote);

} // namespace tervalane::FolderComparison
