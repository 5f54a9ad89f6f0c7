#pragma once

#include "sync/FolderSyncSelection.h"
#include "sync/SyncReview.h"
#include "testing/ChildProcess.h"
#include "workspace/WorkspaceModel.h"

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace tervalane::testing {

// A whole second, so a server that lists whole seconds shows it exactly.
constexpr std::int64_t syncFixtureTime = 1'767'268'800; // 2026-01-01 12:00:00 UTC

inline void writeDatedFile(const std::string& path, const std::string& text,
                           std::int64_t seconds = syncFixtureTime) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeTextFile(path, text);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat " + path);
}

// Every entry below root by relative path: a file's bytes, "<folder>" for a folder.
inline std::map<std::string, std::string> treeContents(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        tree[relative] = entry.is_directory() ? "<folder>" : readTextFile(entry.path().string());
    }
    return tree;
}

// A review of what the workspace shows now, captured on this thread.
inline SyncReview reviewOf(const WorkspaceModel& workspace, bool recursive = true) {
    auto token = CancellationToken::make();
    return SyncReview::capture(*workspace.localDirectory(), workspace.remotePath(),
                               *workspace.connection(), false, recursive, *token);
}

inline std::vector<FolderComparison::Node> nodesOf(const SyncReview& review) {
    std::vector<FolderComparison::Node> nodes;
    for (const SyncReview::Entry& entry : review.entries)
        nodes.push_back(entry.node);
    return nodes;
}

// The proposal, and each version pair taken the way its name begins: "in"
// from the server, "out" to it.
inline FolderSyncSelection proposalWithPairs(const SyncReview& review) {
    const std::vector<FolderComparison::Node> nodes = nodesOf(review);
    FolderSyncSelection selection(nodes, FolderSyncDirection::both);
    for (const FolderComparison::Node& node : nodes) {
        const std::string& name = node.path.components().back();
        if (node.hasVersionsToReview() && (name.starts_with("in") || name.starts_with("out")))
            selection.choose(name.starts_with("in") ? FolderSyncAction::download
                                                    : FolderSyncAction::upload,
                             node, nodes, FolderSyncDirection::both);
    }
    return selection;
}

inline const FolderComparison::Node& nodeAt(const SyncReview& review, const std::string& path) {
    for (const SyncReview::Entry& entry : review.entries)
        if (entry.node.name() == path)
            return entry.node;
    throw std::runtime_error("no node " + path);
}

} // namespace tervalane::testing
