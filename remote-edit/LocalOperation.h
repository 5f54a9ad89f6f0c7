#pragma once

#include "platform/Uuid.h"
#include "remote-edit/LocalLocation.h"
#include "store/FileIdentity.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The journal of a local housekeeping operation of a working copy, written
// into the copy's record before any file moves, so an interrupted operation
// can be run again from the same entry.
namespace tervalane::remoteEdit {

// The state a file had when it was proven.
struct LocalFileProof {
    LocalLocation location;
    FileIdentity identity;
    std::int64_t size = 0;
    // 64 lower-case hexadecimal digits.
    std::string sha256;

    friend bool operator==(const LocalFileProof&, const LocalFileProof&) = default;
};

// Working bytes set aside by a discard; proof.location is discarded(id).
struct DiscardedLocalCopy {
    // The id of the discard that kept the copy.
    Uuid id;
    LocalFileProof proof;
};

struct LocalOperation {
    enum class Kind { discard, cleanPublications, trash };

    // Also names the operation's folder "LocalOperations/<id>".
    Uuid id;
    Kind kind = Kind::discard;
    // The edit folder when the operation was recorded.
    FileIdentity root;
    // Every file the operation reads, moves or removes, as reviewed.
    std::vector<LocalFileProof> files;
    // Ids whose removal the executor has recorded as authorized, in order.
    std::vector<Uuid> removalAuthorized;
    // Where the Trash reported the moved folder, as an absolute path.
    std::optional<std::string> trashReceipt;
};

// "discard", "cleanPublications", "trash".
std::string_view text(LocalOperation::Kind kind);
// Exactly one of the three texts, else none.
std::optional<LocalOperation::Kind> localOperationKind(std::string_view text);

// Keys in field order; every key required except "trashReceipt", which is left
// out when absent ("removalAuthorized" is written even when empty). Unknown
// keys are ignored; anything missing or mistyped is json::DecodingError.
void to_json(nlohmann::ordered_json& json, const LocalFileProof& proof);
void from_json(const nlohmann::ordered_json& json, LocalFileProof& proof);
void to_json(nlohmann::ordered_json& json, const DiscardedLocalCopy& copy);
void from_json(const nlohmann::ordered_json& json, DiscardedLocalCopy& copy);
void to_json(nlohmann::ordered_json& json, const LocalOperation& operation);
void from_json(const nlohmann::ordered_json& json, LocalOperation& operation);

} // namespace tervalane::remoteEdit
