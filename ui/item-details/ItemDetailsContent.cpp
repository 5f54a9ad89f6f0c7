/*
 * Turns the selected rows and the state of the workspace into a plain value that says what the
 * inspector displays and which buttons it offers. The entry point records the pane and the row
 * ids, then picks the layout by the number of rows: none keeps the defaults, one is described in
 * full, several get a count and at most one button. Because the result is a value, a caller can
 * compare two of them to see whether anything shown has changed.
 */
#include "ui/item-details/ItemDetailsContent.h"

#include "transport/MLSDTimestamp.h"
#include "transport/RemotePath.h"
#include "ui/common/ByteCountText.h"

#include <QMimeType>
#include <stdexcept>

namespace tervalane {

namespace {

using Pane = WorkspaceModel::Pane;
using Button = ItemDetailsContent::Button;

const QString unknownValue = QStringLiteral("—");

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A server file or folder whose entry came with facts can have its
// permissions changed.
bool permissionsChangeable(const FileRow& row) {
    // Links and other kinds are left out, and so are local rows, which carry no entry. A true
    // result therefore guarantees that remoteEntry is set, and the handlers of the Edit
    // Permissions button dereference it on that ground.
    const std::optional<RemoteEntry>& entry = row.remoteEntry;
    return entry && (entry->kind() == EntryKind::file || entry->kind() == EntryKind::directory) &&
           entry->namesOnly != true;
}

// For the remote pane the row's name is appended to the folder the model is in now, so the row has
// to come from that folder's listing: var, log and access.log give /var/log/access.log. RemotePath
// checks the parts and throws for those it cannot hold.
QString location(const WorkspaceModel& model, Pane pane, const FileRow& row) {
    if (pane == Pane::local)
        return row.localURL ? text(*row.localURL) : unknownValue;
    std::vector<std::string> components = model.remotePath().components();
    components.push_back(row.name());
    try {
        const RemotePath path(components);
        std::string joined;
        for (const std::string& component : path.components())
            joined += "/" + component;
        return text(joined.empty() ? "/" : joined);
    } catch (const std::exception&) {
        // Too deep, or a name a server path cannot hold.
        return unknownValue;
    }
}

// Expects content.pane to be set already, as the location, the server row and the buttons depend
// on it.
void describeOne(ItemDetailsContent& content, WorkspaceModel& model, const FileRow& row,
                 bool canChangeRemoteFiles) {
    const Pane pane = content.pane;
    const std::optional<RemoteEntry>& entry = row.remoteEntry;
    content.layout = ItemDetailsContent::Layout::oneItem;
    if (const std::optional<QMimeType> type = row.displayType()) {
        content.iconName = type->iconName();
        content.genericIconName = type->genericIconName();
    }
    // Set before the preview choice below, which reads it.
    content.folder = row.kind() == EntryKind::directory;
    content.name = text(row.name());
    content.kind = text(row.kindText());

    content.details.push_back(
        {QStringLiteral("Size"), row.size() ? byteCountText(*row.size()) : unknownValue});
    content.details.push_back({QStringLiteral("Modified"), text(row.modifiedText())});
    if (row.created)
        content.details.push_back({QStringLiteral("Created"), text(row.createdText())});
    if (pane == Pane::remote && model.connection())
        content.details.push_back({QStringLiteral("Server"), text(model.connection()->host())});
    content.location = location(model, pane, row);
    // The date counts as approximate only if a legacy date exists and the entry's modified fact is
    // absent or cannot be read as a date. An entry with no date at all gets no caption.
    content.approximateDate =
        entry && !(entry->modified() && DirectoryListing::modificationDate(*entry->modified())) &&
        entry->legacyModifiedDate.has_value();

    content.sharing.push_back({QStringLiteral("Owner"), text(row.ownerText())});
    content.sharing.push_back({QStringLiteral("Group"), text(row.groupText())});
    // The local mode wins, then the server entry's. A mode of 0 is still a reported mode, since
    // the test is for presence and not for value.
    const std::optional<std::int64_t> mode = row.localMode ? row.localMode
                                             : entry       ? entry->mode
                                                           : std::nullopt;
    if (mode) {
        content.sharing.push_back(
            {QStringLiteral("Permissions"), text(row.permissionText()), true});
        content.sharing.push_back({QStringLiteral("Octal"),
                                   QString::asprintf("%04llo", static_cast<long long>(*mode)),
                                   true});
    } else {
        content.permissionsNotReported = true;
    }
    if (pane == Pane::remote && permissionsChangeable(row))
        content.editPermissions = Button{canChangeRemoteFiles};

    const bool file = row.kind() == EntryKind::file;
    // A local file or folder can be previewed at any time. On the server only files can, and the
    // button stays visible but disabled while the model is busy or not quiescent.
    if (pane == Pane::local && (file || content.folder))
        content.preview = Button{true};
    else if (pane == Pane::remote && file)
        content.preview = Button{model.quiescent() && !model.remoteBusy()};
    // A file of unknown size keeps the button, but disabled.
    if (pane == Pane::remote && file && (!entry || entry->namesOnly != true))
        content.editWith = Button{canChangeRemoteFiles && row.size().has_value()};
}

} // namespace

ItemDetailsContent itemDetailsContent(WorkspaceModel& model, const std::vector<FileRow>& rows,
                                  bool canChangeRemoteFiles) {
    ItemDetailsContent content;
    content.pane = model.focusedPane();
    // The ids take part in the comparison of contents, so two selections that look alike still
    // count as different.
    for (const FileRow& row : rows)
        content.rowIDs.push_back(row.id());
    if (rows.size() == 1) {
        describeOne(content, model, rows.front(), canChangeRemoteFiles);
    } else if (rows.size() > 1) {
        content.layout = ItemDetailsContent::Layout::severalItems;
        content.countTitle = QString::asprintf("%lld", static_cast<long long>(rows.size())) +
                             QStringLiteral(" Items Selected");
        // One row that cannot be changed, such as a link among files, removes the button for the
        // whole selection.
        bool all = content.pane == Pane::remote;
        for (const FileRow& row : rows)
            all = all && permissionsChangeable(row);
        if (all)
            content.editPermissions = Button{canChangeRemoteFiles};
    }
    return content;
}

} // namespace tervalane
