#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "store/TransferRecord.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tervalane {

// The queue's reading of an "upload" record, whose id is the batch's id as
// upper-case UUID text. The upload code owns the record (its full type is
// transfer/core's UploadBatch); the fields here are the ones the queue and the
// store read or write. Every other key, also inside the plan and the recovery
// record, is kept as read, so that a rewrite by the queue loses nothing the
// upload code stored.
struct UploadQueueRecord {
    // What the batch uploads where; the queue reads only the server.
    struct Plan {
        TransferRecord::Endpoint endpoint;
        nlohmann::ordered_json otherKeys = nlohmann::ordered_json::object();
    };
    // An interrupted publication of one file; the queue reads only the server.
    struct Recovery {
        TransferRecord::Endpoint endpoint;
        nlohmann::ordered_json otherKeys = nlohmann::ordered_json::object();
    };

    Uuid id;
    Date created;
    // "Queued", "Uploading", "Paused", "Cancelled", "Needs Review" or "Completed".
    std::string state;
    std::string details;
    std::optional<Recovery> recovery;
    std::optional<Plan> plan;
    nlohmann::ordered_json otherKeys = nlohmann::ordered_json::object();
};

// The stored keys in place, then the typed fields over them; absent optional
// fields are left out. Unknown keys are kept; a missing or mistyped field is
// json::DecodingError.
void to_json(nlohmann::ordered_json& json, const UploadQueueRecord& batch);
void from_json(const nlohmann::ordered_json& json, UploadQueueRecord& batch);

} // namespace tervalane
