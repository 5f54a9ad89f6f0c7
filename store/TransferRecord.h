#pragma once

#include "platform/Uuid.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tervalane {

// The saved record of one file download, the payload of a "download" record
// whose id is the record's id as upper-case UUID text. The download code writes
// and interprets it; the fields here are the ones the store checks when it
// reads a record back or restores a queued download.
struct TransferRecord {
    enum class State { queued, running, paused, cancelled, committing, completed, failed };

    Uuid id;
    State state = State::queued;
    // Absent reads as false.
    std::optional<bool> nameConflict;
    std::optional<bool> commitPending;
};

std::string_view text(TransferRecord::State state);
std::optional<TransferRecord::State> transferStateFromText(std::string_view text);

// Unknown keys are ignored; a missing or mistyped field is json::DecodingError.
void from_json(const nlohmann::ordered_json& json, TransferRecord& record);

} // namespace tervalane
