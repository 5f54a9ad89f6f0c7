#pragma once

#include "platform/Uuid.h"
#include "transfer/DownloadJob.h"
#include "transfer/DownloadPreparationNotice.h"
#include "transfer/FinderDownload.h"
#include "transfer/core/UploadBatch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tervalane {

// One row of the transfer status views: a copy of one item of the four
// transfer lists, and what the views show of it, worked out on every call.
class TransferRow {
public:
    // In the kinds' order: download, file-manager download, upload, preparation.
    using Payload =
        std::variant<DownloadJob, FinderDownload, UploadBatch, DownloadPreparationNotice>;

    struct Bytes {
        std::int64_t received = 0;
        std::int64_t total = 0;
        friend bool operator==(const Bytes&, const Bytes&) = default;
    };

    explicit TransferRow(Payload payload) : payload_(std::move(payload)) {}

    const Payload& payload() const { return payload_; }

    // The download record's id, else the payload's.
    Uuid id() const;
    // "Queued", "Downloading", "Uploading", "Preparing", "Paused", "Cancelled",
    // "Completed", "Needs Review", or an upload's or notice's own text.
    std::string state() const;
    // A download's detail ends with the backups it kept, one path a line.
    std::string detail() const;
    // 0 active, 1 needs review, 2 waiting, 3 the rest.
    int order() const;
    // Only for an active row whose total is known and above 0.
    std::optional<Bytes> bytes() const;
    // Rate and time left of an active row; else its state.
    std::string activity() const;
    std::string name() const;

private:
    Payload payload_;
};

// "Downloading", "Uploading" or "Preparing".
bool isActiveState(const std::string& state);

} // namespace tervalane
