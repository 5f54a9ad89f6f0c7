/*
 * Builds the requests of the file commands and decides whether they still fit what the panes show.
 * A command first passes the general test for a free workspace, then its rows are matched with the
 * current listing, and the finished request is published only if it agrees with the folder,
 * connection and rows. The same match is made again when the confirmed command is applied, so a
 * request serves as a snapshot and not as a permission. The token of the running operation decides
 * who may clear the busy mark.
 */
#include "platform/StandardizedPath.h"
#include "platform/qt/EventLoop.h"
#include "workspace/BrowserRequest.h"
#include "workspace/WorkspaceModel.h"

#include <unordered_map>
#include <unordered_set>

// The requests of the file commands, the tests that offer them, and the one
// mark of a running file-changing operation.

namespace tervalane {

namespace {

// Inclusive: canDelete accepts exactly 100,000 rows and refuses 100,001.
constexpr std::size_t deletionLimit = 100'000;

// Rows by id, so a selection of 100,000 is checked against a listing of as
// many in one pass; several rows may share an id in odd listings.
class RowIndex {
public:
    // The index stores pointers into the given rows, so that vector must outlive it and must not
    // change meanwhile.
    explicit RowIndex(const std::vector<FileRow>& rows) {
        byID_.reserve(rows.size());
        for (const FileRow& row : rows)
            byID_.emplace(row.id(), &row);
    }

    // The shown row equal to row in every column, if any.
    const FileRow* find(const FileRow& row) const {
        const auto [first, last] = byID_.equal_range(row.id());
        for (auto each = first; each != last; ++each)
            if (*each->second == row)
                return each->second;
        return nullptr;
    }

    // A looser test than find: the entry needs a shown row with its id and the same presentation,
    // not equality in every column.
    bool presentsEntry(const RemoteEntry& entry) const {
        const auto [first, last] = byID_.equal_range(entry.id());
        for (auto each = first; each != last; ++each)
            if (each->second->remoteEntry && each->second->remoteEntry->hasSamePresentation(entry))
                return true;
        return false;
    }

private:
    std::unordered_multimap<std::string, const FileRow*> byID_;
};

// A request with neither a row nor deletion items passes, since there is nothing to look up;
// commands on the folder itself depend on that.
bool allListed(const BrowserRequest& request, const std::vector<FileRow>& listed) {
    const RowIndex index(listed);
    if (request.row && !index.find(*request.row))
        return false;
    for (const FileRow& item : request.deletionItems)
        if (!index.find(item))
            return false;
    return true;
}

} // namespace

// Which state counts depends on the pane. A remote request must match the endpoint, the path, the
// rows and the permission items; a local one must match the folder and the rows, and its
// connection is ignored.
bool WorkspaceModel::fileRequestMatchesWorkspace(const BrowserRequest& request) const {
    if (request.pane == Pane::remote) {
        if (!request.connection || !connection_)
            return false;
        if (!TransferRecord::Endpoint(*request.connection).matches(*connection_))
            return false;
        if (remotePath_ != request.remote || !allListed(request, remoteRows_))
            return false;
        const RowIndex index(remoteRows_);
        for (const RemoteEntry& entry : request.permissionItems)
            if (!index.presentsEntry(entry))
                return false;
        return true;
    }
    if (!request.directory || !localDirectory_)
        return false;
    // Both sides are standardized first, so two spellings of one folder do not make the request
    // stale.
    if (platform::standardizedPath(*request.directory) !=
        platform::standardizedPath(*localDirectory_))
        return false;
    return allListed(request, localRows_);
}

// Any running listing, file change or open chooser blocks both panes, even when it concerns only
// one of them.
bool WorkspaceModel::canChangeFiles(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !quiescent() || changingFiles_ || localBusy_ || remoteBusy_ ||
        choosingLocalFolder_ || choosingUploadFiles_)
        return false;
    return pane == Pane::remote ? connection_.has_value() : localDirectory_.has_value();
}

bool WorkspaceModel::canDelete(const std::vector<FileRow>& rows, Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canChangeFiles(pane) || fileRequest_ || rows.empty() || rows.size() > deletionLimit)
        return false;
    // Two rows with one id are refused, because the id would not tell which item is meant: for ids
    // a, b, a the third insert fails.
    std::unordered_set<std::string> ids;
    ids.reserve(rows.size());
    for (const FileRow& row : rows)
        if (!ids.insert(row.id()).second)
            return false;
    const RowIndex shown(this->rows(pane));
    for (const FileRow& row : rows) {
        const FileRow* match = shown.find(row);
        if (!match || match->kind() == EntryKind::unknown)
            return false;
        // A remote row needs its entry, and not one known by name only. A local row needs both its
        // URL and the identity recorded for it.
        if (pane == Pane::remote &&
            (!match->remoteEntry || match->remoteEntry->namesOnly.value_or(false)))
            return false;
        if (pane == Pane::local && (!match->localURL || !match->identity))
            return false;
    }
    return true;
}

void WorkspaceModel::request(BrowserCommand kind, Pane pane, const std::optional<FileRow>& row,
                             const std::vector<RemoteEntry>& permissionItems) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The kind is not passed on: requestDeletion picks trash for the local pane and remove for the
    // remote one, whichever of the two was asked for.
    if (kind == BrowserCommand::trash || kind == BrowserCommand::remove) {
        if (row)
            requestDeletion({*row}, pane);
        return;
    }
    if (!canChangeFiles(pane))
        return;
    if (pane == Pane::remote && row && row->remoteEntry &&
        row->remoteEntry->namesOnly.value_or(false))
        return;
    if (kind == BrowserCommand::permissions && permissionItems.empty())
        return;
    auto made = std::make_shared<const BrowserRequest>(BrowserRequest{
        .kind = kind,
        .pane = pane,
        .row = row,
        .permissionItems = permissionItems,
        .directory = localDirectory_,
        .remote = remotePath_,
        .connection = connection_,
        .deletionItems = {},
    });
    // A row that has left the listing meanwhile ends the command silently, with no request
    // published.
    if (fileRequestMatchesWorkspace(*made))
        setFileRequest(std::move(made));
}

void WorkspaceModel::requestDeletion(const std::vector<FileRow>& rows, Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canDelete(rows, pane))
        return;
    auto made = std::make_shared<const BrowserRequest>(BrowserRequest{
        .kind = pane == Pane::local ? BrowserCommand::trash : BrowserCommand::remove,
        .pane = pane,
        .row = rows.front(),
        .permissionItems = {},
        .directory = localDirectory_,
        .remote = remotePath_,
        .connection = connection_,
        .deletionItems = rows,
    });
    if (fileRequestMatchesWorkspace(*made))
        setFileRequest(std::move(made));
}

void WorkspaceModel::setFileRequest(std::shared_ptr<const BrowserRequest> request) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(fileRequest_, std::move(request));
}

// Returns whether the mark was changed. Starting takes the mark over without a test, so callers
// check canChangeFiles first; ending works only with the token that holds the mark.
bool WorkspaceModel::markFileOperation(const std::shared_ptr<CancellationToken>& token,
                                       bool running) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (running) {
        publish(fileOperationToken_, token);
        setChangingFiles(true);
        return true;
    }
    // A later operation took the mark over: its token and flag stay.
    if (!token || fileOperationToken_ != token)
        return false;
    publish(fileOperationToken_, std::shared_ptr<CancellationToken>());
    setChangingFiles(false);
    return true;
}

} // namespace tervalane
