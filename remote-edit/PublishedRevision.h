#pragma once

#include "platform/Uuid.h"
#include "transport/RemoteEntry.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tervalane::remoteEdit {

// The frozen copy of the working file that one publication sends; it lives in
// "Publications/<id>" of the edit folder.
struct PublicationSnapshot {
    Uuid id;
    // Valid only when not negative.
    std::int64_t size = 0;
    // Valid only as 64 lower-case hexadecimal digits.
    std::string sha256;

    friend bool operator==(const PublicationSnapshot&, const PublicationSnapshot&) = default;
};

// One completed publication.
struct PublishedRevision {
    PublicationSnapshot snapshot;
    // The published server file as listed right after the publication.
    RemoteEntry target{"", EntryKind::file};
    // The kept previous server file; none when nothing was replaced.
    std::optional<std::string> backup;
    // True once the revision's local snapshot folder was cleaned away.
    std::optional<bool> localSnapshotRemoved;
};

// {"id", "size", "sha256"}, all required; a revision {"snapshot", "target",
// "backup", "localSnapshotRemoved"} with the last two left out when absent.
// Unknown keys are ignored, null reads as absent.
void to_json(nlohmann::ordered_json& json, const PublicationSnapshot& snapshot);
void from_json(const nlohmann::ordered_json& json, PublicationSnapshot& snapshot);
void to_json(nlohmann::ordered_json& json, const PublishedRevision& revision);
void from_json(const nlohmann::ordered_json& json, PublishedRevision& revision);

} // namespace tervalane::remoteEdit
