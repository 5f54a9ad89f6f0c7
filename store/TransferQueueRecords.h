#pragma once

#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The identity and control values of the persisted transfer queue. The queue
// writes and interprets them; the store reads what it needs to restore a
// transfer.
namespace tervalane {

struct TransferQueueID {
    enum class Direction { download, upload };

    Direction direction;
    Uuid id;

    // "tervalane-transfer:", the direction text, ":" and the upper-case UUID:
    // the record id of the entry's "queue-entry" record.
    std::string rawValue() const;
    // Only the exact text rawValue() writes; any other spelling is none.
    static std::optional<TransferQueueID> fromRawValue(std::string_view text);

    friend bool operator==(const TransferQueueID&, const TransferQueueID&) = default;
};

std::string_view text(TransferQueueID::Direction direction);
std::optional<TransferQueueID::Direction> directionFromText(std::string_view text);

// Stored as the integers -1, 0 and 1.
enum class TransferQueuePriority : int { low = -1, normal = 0, high = 1 };
std::optional<TransferQueuePriority> priorityFromStored(std::int64_t value);

enum class TransferQueueIntent { running, paused, cancelled };
std::string_view text(TransferQueueIntent intent);
std::optional<TransferQueueIntent> intentFromText(std::string_view text);

// The payload of the one "queue-control" record, id "state".
struct TransferQueueControl {
    static constexpr std::string_view recordID = "state";

    std::int64_t nextOrder = 0;
    bool manuallyPaused = false;

    friend bool operator==(const TransferQueueControl&, const TransferQueueControl&) = default;
};

} // namespace tervalane
