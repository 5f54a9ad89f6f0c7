/*
 * Records what an upload would send and where, and later tells whether the workspace still agrees.
 * capture() copies the state out of the model, and matches() compares that copy with the live
 * model, by the drop if one was pending and by folders and selection otherwise.
 */
#include "ui/upload/UploadReview.h"

#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <set>

namespace tervalane {

std::optional<UploadReview> UploadReview::capture(const WorkspaceModel& workspace) {
    if (!workspace.connection())
        return std::nullopt;
    UploadReview review;
    review.endpoint = TransferRecord::Endpoint(*workspace.connection());
    review.drop = workspace.pendingDrop();
    review.parent = review.drop ? review.drop->directory : workspace.remotePath();
    review.localDirectory = workspace.localDirectory();
    review.localRoot = workspace.localRoot();
    for (const FileRow& row : workspace.localRows())
        if (workspace.localSelection().contains(row.id()))
            review.rows.push_back(row);
    return review;
}

bool UploadReview::matches(const WorkspaceModel& workspace) const {
    if (!workspace.connection() || !endpoint.matches(*workspace.connection()))
        return false;
    const std::optional<FinderDrop>& now = workspace.pendingDrop();
    // A captured drop brings its own folder and items, so moving about the local or remote lists
    // does not make it stale.
    if (drop)
        return now && now->root == drop->root && now->urls == drop->urls &&
               now->directory == parent;
    if (now || workspace.remotePath() != parent || workspace.localDirectory() != localDirectory ||
        workspace.localRoot() != localRoot)
        return false;
    std::set<std::string> ids;
    for (const FileRow& row : rows)
        ids.insert(row.id());
    if (ids != workspace.localSelection())
        return false;
    // Equal ids are not enough: each captured row must still compare equal to a listed one.
    const std::vector<FileRow>& listed = workspace.localRows();
    return std::ranges::all_of(
        rows, [&](const FileRow& row) { return std::ranges::find(listed, row) != listed.end(); });
}

std::size_t UploadReview::itemCount() const {
    return drop ? drop->urls.size() : rows.size();
}

} // namespace tervalane
