/*
 * Puts browser rows on the system clipboard and reads them back for a paste. copy writes local
 * rows as file URLs, but for server rows it writes a random identifier and keeps the entries in a
 * process-wide claim. remote compares that claim with the clipboard's present content, the change
 * count, the clock and the owner's connection, and drops it once one of them fails. canPaste and
 * paste both go through remote, so merely asking whether a paste is possible can already end a
 * claim.
 */
#include "ui/browser/FileClipboard.h"

#include "store/TransferRecord.h"
#include "transport/ClipboardReference.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace tervalane {

namespace {

const char* const uriListType = "text/uri-list";
// GNOME's file managers paste copied files from this type alone.
const char* const gnomeCopiedFilesType = "x-special/gnome-copied-files";

struct Claim {
    // A workspace destroyed before the paste reads as null here, and the claim ends.
    QPointer<WorkspaceModel> owner;
    ClipboardReference reference;
    RemotePath parent;
    std::vector<RemoteEntry> entries;
    TransferRecord::Endpoint endpoint;
};

// The process's one claim, and the clipboard's change count: Qt keeps none,
// so every change the clipboard reports is counted here.
struct ClipboardState {
    // Counting starts with the first call of state(), so only a difference between two counts
    // means something, not the number itself.
    ClipboardState() {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed,
                         [this](QClipboard::Mode mode) {
                             if (mode == QClipboard::Clipboard)
                                 ++changes;
                         });
    }

    std::int64_t changes = 0;
    std::optional<Claim> current;
    std::function<ContinuousClock::time_point()> now = [] {
        return ContinuousClock::now();
    };
};

ClipboardState& state() {
    static ClipboardState made;
    return made;
}

bool copyable(const RemoteEntry& entry) {
    return entry.kind() == EntryKind::file || entry.kind() == EntryKind::directory;
}

// On X11 another client can take the clipboard over without Qt reporting a
// change in every case; ownership says whether our write still stands.
bool stillOurs() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return true;
    return QGuiApplication::clipboard()->ownsClipboard();
}

} // namespace

const QStringList& FileClipboard::filePasteboardTypes() {
    static const QStringList types{QString::fromLatin1(uriListType)};
    return types;
}

void FileClipboard::setClock(std::function<ContinuousClock::time_point()> now) {
    state().now = std::move(now);
}

// The rows are checked before anything is written or the old claim is touched, so one unsuitable
// row refuses the whole copy.
bool FileClipboard::copy(const std::vector<FileRow>& rows, Pane pane, WorkspaceModel& model) {
    // Taken first because it connects the change counter, which must be listening before the write
    // below.
    ClipboardState& clipboard = state();
    if (rows.empty() || rows.size() > rowLimit)
        return false;
    auto data = std::make_unique<QMimeData>();
    if (pane == Pane::local) {
        QList<QUrl> urls;
        QByteArray gnome("copy");
        for (const FileRow& row : rows) {
            const std::optional<std::string> path = model.authorizedLocalItem(row);
            if (!path)
                return false;
            urls << QUrl::fromLocalFile(QString::fromStdString(*path));
            gnome += '\n' + urls.back().toEncoded();
        }
        clipboard.current.reset();
        data->setUrls(urls);
        data->setData(QString::fromLatin1(gnomeCopiedFilesType), gnome);
        // The clipboard takes ownership of the data, hence the release.
        QGuiApplication::clipboard()->setMimeData(data.release());
        return true;
    }
    if (!model.connection())
        return false;
    std::vector<RemoteEntry> entries;
    entries.reserve(rows.size());
    for (const FileRow& row : rows) {
        if (!row.remoteEntry || !copyable(*row.remoteEntry))
            return false;
        entries.push_back(*row.remoteEntry);
    }
    const Uuid identifier = Uuid::random();
    data->setData(QString::fromLatin1(remoteType), QByteArray::fromStdString(identifier.text()));
    // The write raises the count, say from 4 to 5, and the claim records 5; the next reported
    // change makes it 6, and the recorded 5 is out of date.
    QGuiApplication::clipboard()->setMimeData(data.release());
    // Read after the write, which the count already includes.
    clipboard.current = Claim{
        .owner = &model,
        .reference = {identifier, clipboard.changes, clipboard.now() + claimLifetime},
        .parent = model.remotePath(),
        .entries = std::move(entries),
        .endpoint = TransferRecord::Endpoint(*model.connection()),
    };
    return true;
}

// The claim is tested anew on each call and is not used up by success, so one copy can be pasted
// several times within its lifetime.
std::optional<PromisedSelection> FileClipboard::remote() {
    ClipboardState& clipboard = state();
    if (!clipboard.current)
        return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::optional<std::string> text;
    if (data && data->hasFormat(QString::fromLatin1(remoteType)))
        text = data->data(QString::fromLatin1(remoteType)).toStdString();
    const Claim& claim = *clipboard.current;
    const bool holds =
        claim.reference.accepts(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                clipboard.changes, clipboard.now()) &&
        stillOurs();
    // A workspace that has disconnected, or connected to another endpoint since the copy, ends the
    // claim even when the token still fits.
    if (!holds || !claim.owner || !claim.owner->connection() ||
        !claim.endpoint.matches(*claim.owner->connection())) {
        clipboard.current.reset();
        return std::nullopt;
    }
    return PromisedSelection{claim.parent, claim.entries, *claim.owner->connection()};
}

bool FileClipboard::canPaste(Pane pane, WorkspaceModel& model) {
    if (model.closedWindow() || !model.quiescent() || model.remoteBusy() || model.localBusy())
        return false;
    // A paste needs somewhere to land: a connection for the remote pane, a folder for the local
    // one.
    if (pane == Pane::remote ? !model.connection() : !model.localDirectory())
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QStringList formats = data ? data->formats() : QStringList();
    if (formats.contains(QString::fromLatin1(remoteType))) {
        // File types beside the private one are not considered.
        const std::optional<PromisedSelection> selection = remote();
        if (!selection)
            return false;
        // The local pane takes a valid claim whatever endpoint it came from; the remote pane takes
        // only one whose endpoint matches its own connection.
        if (pane == Pane::local)
            return true;
        return model.connection() &&
               TransferRecord::Endpoint(selection->connection).matches(*model.connection());
    }
    return std::ranges::any_of(filePasteboardTypes(),
                               [&](const QString& type) { return formats.contains(type); });
}

bool FileClipboard::paste(Pane pane, WorkspaceModel& model) {
    if (!canPaste(pane, model))
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasFormat(QString::fromLatin1(remoteType))) {
        // Asked again because canPaste hands back only yes or no, and the claim may run out
        // between the two calls; then nothing is started.
        const std::optional<PromisedSelection> selection = remote();
        if (!selection)
            return false;
        if (pane == Pane::remote)
            return model.prepareRemotePaste(*selection, std::nullopt);
        const std::optional<std::string> folder = model.localDirectory();
        return folder && model.receiveRemoteDrag(*selection, *folder);
    }
    // TODO(lead): receiveDrop from 11e takes the pasted file URLs:
    // receiveDrop(urls, {}, pane, std::nullopt). Until drops are staged,
    // pasted files are not taken.
    return false;
}

} // namespace tervalane
