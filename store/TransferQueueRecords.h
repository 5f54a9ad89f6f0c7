#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "store/SavedSite.h"

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

} // namespace tervalane

// From the UUID's octets and the direction, as equality compares them: the
// dispatcher looks entries up for every queued row, so no text is made per
// lookup.
template <> struct std::hash<tervalane::TransferQueueID> {
    std::size_t operator()(const tervalane::TransferQueueID& id) const {
        const auto& octets = id.id.octets();
        const std::string_view bytes(reinterpret_cast<const char*>(octets.data()), octets.size());
        return std::hash<std::string_view>()(bytes) ^ static_cast<std::size_t>(id.direction);
    }
};

namespace tervalane {

// Stored as the integers -1, 0 and 1; compares low < normal < high.
enum class TransferQueuePriority : int { low = -1, normal = 0, high = 1 };
inline constexpr std::array<TransferQueuePriority, 3> allTransferQueuePriorities = {
    TransferQueuePriority::low, TransferQueuePriority::normal, TransferQueuePriority::high};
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

class Connection;

// The saved site a queued transfer may be resumed with without asking the
// user: a full copy of the site as it was when the transfer started.
struct QueueResumeBinding {
    SavedSite site;
    bool activeFTP = false;

    // Whether connection is the one the binding describes: protocol, host
    // ignoring case, port, user name byte for byte, SSH fingerprint, active
    // FTP and filename encoding (absent counts as automatic).
    bool matches(const Connection& connection) const;

    friend bool operator==(const QueueResumeBinding&, const QueueResumeBinding&) = default;
};

// The payload of a "queue-entry" record whose id is key.rawValue().
struct TransferQueueEntry {
    TransferQueueID key{TransferQueueID::Direction::download, Uuid()};
    // Position within its priority, never negative.
    std::int64_t order = 0;
    TransferQueuePriority priority = TransferQueuePriority::normal;
    TransferQueueIntent desired = TransferQueueIntent::paused;
    std::optional<QueueResumeBinding> binding;
    // When the transfer was first recorded as completed.
    std::optional<Date> completedAt;
    // Why the entry waits, for the user; written by the queue's callers.
    std::optional<std::string> issue;
    // Renewed on every write; optimistic checks compare it.
    Uuid revision = Uuid::random();

    friend bool operator==(const TransferQueueEntry&, const TransferQueueEntry&) = default;
};

// What the store returns after changing intents or restoring the queue.
struct TransferQueueSnapshot {
    std::unordered_map<TransferQueueID, TransferQueueEntry> entries;
    std::int64_t nextOrder = 0;
    bool manuallyPaused = false;
};

// Keys in field order, absent fields left out. Decoding ignores unknown keys
// and refuses a missing or mistyped required key, a key that is not a queue
// ID, a priority other than -1, 0 or 1 and an unknown intent with
// json::DecodingError.
void to_json(nlohmann::ordered_json& json, const QueueResumeBinding& binding);
void from_json(const nlohmann::ordered_json& json, QueueResumeBinding& binding);
void to_json(nlohmann::ordered_json& json, const TransferQueueEntry& entry);
void from_json(const nlohmann::ordered_json& json, TransferQueueEntry& entry);
void to_json(nlohmann::ordered_json& json, const TransferQueueControl& control);
void from_json(const nlohmann::ordered_json& json, TransferQueueControl& control);

} // namespace tervalane
