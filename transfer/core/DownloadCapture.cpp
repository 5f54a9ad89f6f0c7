/*
 * Builds a queued download record from a listed server file. The entry is completed first, then a
 * modification time is sought from the cheapest source that has one, and the record is filled in
 * last, so a failed check leaves no half-made record.
 */
#include "transfer/core/DownloadCapture.h"

#include "store/FolderGrant.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

namespace tervalane::downloadRecord {

namespace {

constexpr int inspectionMilliseconds = 60000;

} // namespace

TransferRecord capture(const RemoteEntry& entry, const RemotePath& parent,
                       const Connection& connection, const std::string& directory,
                       CancellationToken& cancellation) {
    // The grant is created before the server is asked, so a folder that cannot be granted fails
    // first.
    return capture(entry, parent, connection, FolderGrant::create(directory), cancellation);
}

TransferRecord capture(const RemoteEntry& entry, const RemotePath& parent,
                       const Connection& connection, const FolderGrant& destination,
                       CancellationToken& cancellation, const CurlTransport::EntryLook* taken) {
    const CurlTransport transport;
    // Unchanged unless it came from a names-only listing.
    RemoteEntry file = transport.inspectNamedEntry(entry, parent, connection, cancellation,
                                                   inspectionMilliseconds);
    if (file.kind() == EntryKind::symbolicLink)
        throw TervalaneError(TervalaneError::Case::symbolicLink);
    if (file.kind() != EntryKind::file || !file.size())
        throw TervalaneError(TervalaneError::Case::unknownSize);

    std::optional<std::int64_t> serverTime;
    if (!file.modified() && connection.transport() == TransferProtocol::sftp) {
        // SFTP's look at the file alone gives its time with its other
        // attributes; when it does not or differs, the server is asked for
        // the file's size and time.
        const CurlTransport::EntryLook look =
            taken && file == entry ? *taken
                                   : transport.lookAtEntry(file, parent, connection, cancellation);
        // A look that shows a different entry is not an error here; its time is ignored and the
        // inspection below decides.
        if (look.entry && *look.entry == file && look.modificationTime)
            serverTime = look.modificationTime;
    }
    if (!file.modified() && !serverTime) {
        const CurlTransport::Inspection inspected = transport.inspect(
            file.pathIn(parent), connection, cancellation, false, inspectionMilliseconds);
        // A time belonging to a file of another size would describe a different state than the
        // record does.
        if (inspected.size != *file.size())
            throw TervalaneError(TervalaneError::Case::changedSource);
        // A negative time means none is known, and the record then goes without one.
        if (inspected.modificationTime >= 0)
            serverTime = inspected.modificationTime;
    }

    TransferRecord record;
    record.id = Uuid::random();
    record.created = Date::now();
    record.endpoint = TransferRecord::Endpoint(connection);
    record.parent = parent.components();
    record.file = std::move(file);
    record.serverTime = serverTime;
    record.destination = destination;
    record.state = TransferRecord::State::queued;
    return record;
}

} // namespace tervalane::downloadRecord
