#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferRow.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace tervalane {

// One row of the popover's list: its TransferRow and what the list sorts,
// filters and shows of it, worked out once when the row is made. A rebuild
// keeps the entry of a payload whose shown fields did not change.
struct TransferListEntry {
    explicit TransferListEntry(TransferRow row);

    TransferRow row;
    Uuid id;
    std::string state;
    int order;
    std::optional<TransferQueueID> queueID;
    Date created;
    QString name;
    QString activity;
    QString detail;
    std::optional<TransferRow::Bytes> bytes;
};

using TransferListEntryPointer = std::shared_ptr<const TransferListEntry>;

// Whether the payload reads the same in every field a TransferRow shows as
// the copy in row; false for a payload of another kind.
bool showsSame(const TransferRow& row, const DownloadJob& job);
bool showsSame(const TransferRow& row, const FinderDownload& download);
bool showsSame(const TransferRow& row, const UploadBatch& batch);
bool showsSame(const TransferRow& row, const DownloadPreparationNotice& notice);

} // namespace tervalane
