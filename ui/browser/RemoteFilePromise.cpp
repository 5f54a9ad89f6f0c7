#include "ui/browser/RemoteFilePromise.h"

#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <QMimeDatabase>

namespace tervalane {

namespace {

QString typeOf(const RemoteEntry& item) {
    if (item.kind() == EntryKind::directory)
        return QStringLiteral("inode/directory");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(item.name()),
                                                           QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

} // namespace

RemoteFilePromise::RemoteFilePromise(RemoteEntry item, RemotePath path, Connection connection,
                                     WorkspaceModel& model)
    : item_(std::move(item)), path_(std::move(path)), connection_(std::move(connection)),
      owner_(model.transferOwner() ? model.transferOwner() : &model), presenter_(&model),
      fileType_(typeOf(item_)) {}

void RemoteFilePromise::write(std::string destination,
                              FinderDownloadRequest::Completion completion) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto request = std::make_shared<FinderDownloadRequest>(
        Uuid::random(), item_, path_, std::move(destination), connection_, std::move(completion));
    WorkspaceModel* presenter = presenter_.data();
    WorkspaceModel* owner = owner_.data();
    if (presenter && !presenter->closedWindow())
        presenter->setShowTransfers(true);
    else if (owner && !owner->closedWindow())
        owner->setShowTransfers(true);
    if (!owner) {
        request->complete(std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
        return;
    }
    owner->enqueueFinderDownload(std::move(request));
}

} // namespace tervalane
