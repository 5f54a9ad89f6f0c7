/*
 * Offers a server entry as drag data and downloads it when a destination becomes known. That
 * destination comes either from a direct call to write() or from a request for the direct-save
 * format, which runs through retrieveData() and answerDirectSave() into write(). The direct-save
 * answer is remembered, so repeated requests start no further download.
 */
#include "ui/browser/RemoteFilePromise.h"

#include "kit/HalvexDiagnostics.h"
#include "platform/qt/DirectSave.h"
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "ui/browser/DirectSaveDestination.h"
#include "workspace/WorkspaceModel.h"

#include <QMimeDatabase>
#include <QSysInfo>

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

// The type is computed from item_, not from the moved-from parameter, which relies on item_ being
// declared before fileType_. The owner is settled here and does not follow later changes in the
// model.
RemoteFilePromise::RemoteFilePromise(RemoteEntry item, RemotePath path, Connection connection,
                                     WorkspaceModel& model)
    : item_(std::move(item)), path_(std::move(path)), connection_(std::move(connection)),
      owner_(model.transferOwner() ? model.transferOwner() : &model), presenter_(&model),
      fileType_(typeOf(item_)), directSave_(directSave::available()) {}

void RemoteFilePromise::write(std::string destination,
                              FinderDownloadRequest::Completion completion) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto request = std::make_shared<FinderDownloadRequest>(
        Uuid::random(), item_, path_, std::move(destination), connection_, std::move(completion));
    WorkspaceModel* presenter = presenter_.data();
    WorkspaceModel* owner = owner_.data();
    // The presenter's window shows the transfers if it is still open, otherwise the owner's. With
    // neither open the download is still queued as long as the owner exists.
    if (presenter && !presenter->closedWindow())
        presenter->setShowTransfers(true);
    else if (owner && !owner->closedWindow())
        owner->setShowTransfers(true);
    // With the owner gone the request ends as cancelled, so the caller still gets its completion.
    if (!owner) {
        request->complete(std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
        return;
    }
    owner->enqueueFinderDownload(std::move(request));
}

void RemoteFilePromise::offerDirectSave() {
    if (directSave_)
        directSave::offer(item_.name());
}

QStringList RemoteFilePromise::formats() const {
    QStringList formats = QMimeData::formats();
    if (directSave_)
        formats.push_back(QString::fromLatin1(directSave::format));
    return formats;
}

QVariant RemoteFilePromise::retrieveData(const QString& format, QMetaType type) const {
    // The answer is a single byte; other formats get the base class's data.
    if (!directSave_ || format != QLatin1String(directSave::format))
        return QMimeData::retrieveData(format, type);
    // Qt asks a drag's data through a const interface; answering is the
    // promise's one action.
    return QByteArray(1, const_cast<RemoteFilePromise*>(this)->answerDirectSave());
}

char RemoteFilePromise::answerDirectSave() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (directSaveAnswer_)
        return *directSaveAnswer_;
    const std::optional<std::string> uri = directSave::requestedUri();
    const DirectSaveDestination destination =
        uri ? directSaveDestination(*uri, QSysInfo::machineHostName().toStdString())
            : DirectSaveDestination{'F', {}};
    // Stored before write() runs, so a request arriving meanwhile returns at the top instead of
    // starting a second download. Without a requested URI the answer is 'F'; only 'S' goes on to
    // download.
    directSaveAnswer_ = destination.answer;
    if (destination.answer != 'S')
        return *directSaveAnswer_;
    // The receiving program hears nothing after its answer: the end of the
    // download is only noted. A refusal arrives within write, before the
    // answer is given, and turns it into an error.
    auto answering = std::make_shared<bool>(true);
    // Both flags are shared with the completion, which may run long after this function has
    // returned. It captures no pointer to the promise, so it may also outlive it.
    auto refused = std::make_shared<bool>(false);
    // An error that arrives while write() is still running finds answering true and sets refused,
    // which turns the stored 'S' into 'E'. One that arrives later finds answering false and only
    // reaches the diagnostics.
    write(destination.path, [answering, refused, name = item_.name(),
                             path = destination.path](std::exception_ptr error) {
        std::string outcome = "written";
        if (error) {
            *refused = *answering;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                outcome = failure.what();
            }
        }
        halvex::HalvexDiagnostics::shared().record("Direct save of " + name + " to " + path + ": " +
                                                   outcome);
    });
    *answering = false;
    if (*refused)
        directSaveAnswer_ = 'E';
    return *directSaveAnswer_;
}

} // namespace tervalane
