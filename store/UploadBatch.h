#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "store/TransferRecord.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// The durable record of one upload batch, the payload of an "upload" record
// whose id is the batch's id as upper-case UUID text. The upload code owns the
// record; the fields here are the ones the queue and the store read or write.
// Every other key, also inside the plan and the recovery record, is kept as
// read, so that a rewrite by the queue loses nothing the upload code stored.
struct UploadBatch {
    // The answers preselected for a file or folder that already exists on the
    // server, stored by their texts.
    enum class ExistingFile { skip, keepBoth, replace, newer, differentSize, newerOrDifferentSize };
    enum class ExistingFolder { skip, keepBoth };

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

    // The record id of item number within its batch's "upload-items." kind:
    // eight decimal digits with leading zeros, so ids sort in item order.
    static std::string itemRecordID(std::uint32_t number);
};

// The stored keys in place, then the typed fields over them; absent optional
// fields are left out. Unknown keys are kept; a missing or mistyped field is
// json::DecodingError.
void to_json(nlohmann::ordered_json& json, const UploadBatch& batch);
void from_json(const nlohmann::ordered_json& json, UploadBatch& batch);

constexpr std::string_view rawValue(UploadBatch::ExistingFile policy) {
    switch (policy) {
    case UploadBatch::ExistingFile::skip:
        return "Skip";
    case UploadBatch::ExistingFile::keepBoth:
        return "Keep Both";
    case UploadBatch::ExistingFile::replace:
        return "Replace";
    case UploadBatch::ExistingFile::newer:
        return "Replace If Newer";
    case UploadBatch::ExistingFile::differentSize:
        return "Replace If Size Differs";
    case UploadBatch::ExistingFile::newerOrDifferentSize:
        return "Replace If Newer or Size Differs";
    }
    return "Skip";
}

constexpr std::string_view rawValue(UploadBatch::ExistingFolder policy) {
    return policy == UploadBatch::ExistingFolder::keepBoth ? "Keep Both" : "Skip";
}

// The case of a stored text; any other text reads as skip.
constexpr UploadBatch::ExistingFile uploadExistingFile(std::string_view text) {
    using Policy = UploadBatch::ExistingFile;
    for (Policy policy : {Policy::keepBoth, Policy::replace, Policy::newer, Policy::differentSize,
                          Policy::newerOrDifferentSize})
        if (rawValue(policy) == text)
            return policy;
    return Policy::skip;
}

constexpr UploadBatch::ExistingFolder uploadExistingFolder(std::string_view text) {
    return text == rawValue(UploadBatch::ExistingFolder::keepBoth)
               ? UploadBatch::ExistingFolder::keepBoth
               : UploadBatch::ExistingFolder::skip;
}

} // namespace tervalane
