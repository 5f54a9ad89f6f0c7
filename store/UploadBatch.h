#pragma once

#include "platform/Uuid.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tervalane {

// The durable record of one upload batch, the payload of an "upload" record
// whose id is the batch's id as upper-case UUID text. The upload code writes
// and interprets it; the fields here are the ones the store reads to restore a
// queued upload.
struct UploadBatch {
    Uuid id;
    // "Queued", "Uploading", "Paused", "Cancelled", "Needs Review" or "Completed".
    std::string state;

    // The record id of item number within its batch's "upload-items." kind:
    // eight decimal digits with leading zeros, so ids sort in item order.
    static std::string itemRecordID(std::uint32_t number);
};

// Unknown keys are ignored; a missing or mistyped field is json::DecodingError.
void from_json(const nlohmann::ordered_json& json, UploadBatch& batch);

} // namespace tervalane
