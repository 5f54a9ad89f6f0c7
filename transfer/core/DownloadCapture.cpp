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
    const CurlTransport transport;
    // Unchanged unless it came from a names-only listing.
    RemoteEntry file = transport.inspectNamedEntry(entry, parent, connection, cancellation,
                                                   inspectionMilliseconds);
    if (file.kind() == EntryKind::symbolicLink)
        throw TervalaneError(TervalaneError::Case::symbolicLink);
    if (file.kind() != EntryKind::file || !file.size())
        throw TervalaneError(TervalaneError::Case::unknownSize);

    std::optional<std::int64_t> serverTime;
    if (!file.modified()) {
        const CurlTransport::Inspection inspected = transport.inspect(
            file.pathIn(parent), connection, cancellation, false, inspectionMilliseconds);
        if (inspected.size != *file.size())
            throw TervalaneError(TervalaneError::Case::changedSource);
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
    record.destination = FolderGrant::create(directory);
    record.state = TransferRecord::State::queued;
    return record;
}

} // namespace tervalane::downloadRecord
