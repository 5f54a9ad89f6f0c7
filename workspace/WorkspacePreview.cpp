#include "platform/CacheFolder.h"
#include "platform/StandardizedPath.h"
#include "platform/qt/EventLoop.h"
#include "store/SiteStore.h"
#include "transfer/core/SafeDownload.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/PreviewLeftovers.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>

// One preview at a time: a local file in place, a server file downloaded
// first into its own private folder, which goes as soon as the preview moves
// on.

namespace tervalane {

namespace {

const char* const previewLimitText =
    "Preview requires a known size up to 512 MiB. Use Download for larger files.";

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

void WorkspaceModel::setPreviewURL(std::optional<std::string> url) {
    TERVALANE_ASSERT_MAIN_THREAD();
    const std::optional<std::string> old = previewURL_;
    publish(previewURL_, std::move(url));
    // Only leaving a file of the current preview folder ends that folder;
    // showing the same file again keeps it.
    if (!previewDirectory_ || !old || previewURL_ == old ||
        platform::standardizedPath(parentOf(*old)) !=
            platform::standardizedPath(previewDirectory_->url()))
        return;
    previewDirectory_.reset();
}

void WorkspaceModel::removeLeftoverPreviews() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_)
        return;
    std::string parent = previewParent_ ? *previewParent_ : platform::cacheFolder();
    storeCalls_->start([store = store_, parent = std::move(parent)] {
        try {
            // Holding the lock proves that no other instance runs, so no
            // leftover folder is still some window's preview.
            store->databaseIdentity();
        } catch (const std::exception&) {
            return;
        }
        removeLeftoverPreviewFolders(parent);
    });
}

void WorkspaceModel::preview(const FileRow& row, Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (pane == Pane::local) {
        setPreviewURL(authorizedLocalItem(row));
        return;
    }
    // A preview waits for every transfer and file operation of the family,
    // and holds back queued transfers while it runs; listings do not count.
    if (!quiescent() || remoteBusy_ || !row.remoteEntry || !connection_)
        return;
    const RemoteEntry& entry = *row.remoteEntry;
    if (entry.kind() != EntryKind::file)
        return;
    if (!entry.size() || *entry.size() > previewSizeLimit) {
        setError(previewLimitText);
        return;
    }
    std::shared_ptr<CancellationToken> token = transferCancellation();
    setPreviewBusy(true);
    previewToken_ = token;
    runPreview(this, entry, remotePath_, *connection_, std::move(token));
}

QCoro::Task<> WorkspaceModel::runPreview(QPointer<WorkspaceModel> workspace, RemoteEntry entry,
                                         RemotePath folder, Connection connection,
                                         std::shared_ptr<CancellationToken> token) {
    const std::string parent =
        workspace->previewParent_ ? *workspace->previewParent_ : platform::cacheFolder();
    std::shared_ptr<PreviewDirectory> directory;
    std::exception_ptr failure;
    try {
        // Tied to the application: a result that outlives the workspace is
        // still released, which deletes its folder.
        auto download = workspace->worker().run(
            QCoreApplication::instance(), [entry, folder, connection, token, parent] {
                auto made = std::make_shared<PreviewDirectory>(parent, entry.name());
                const CurlTransport transport;
                SafeDownload::fetch(
                    entry, folder, made->url(), connection, transport, *token,
                    [&made](int published, int file) { made->recordPublication(published, file); });
                return made;
            });
        directory = co_await download;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!workspace)
        co_return;
    if (!token->isCancelled()) {
        if (failure) {
            workspace->setError(failureText(failure));
        } else if (const std::optional<std::string> file = directory->fileURL(); !file) {
            workspace->setError(TervalaneError(TervalaneError::Case::invalidStage).description());
        } else {
            workspace->setPreviewURL(std::nullopt);
            workspace->previewDirectory_ = std::move(directory);
            workspace->setPreviewURL(*file);
        }
    }
    directory.reset();
    workspace->setPreviewBusy(false);
    workspace->previewToken_.reset();
    workspace->pump();
}

} // namespace tervalane
