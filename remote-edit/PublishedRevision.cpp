/*
 * Codes publication snapshots and completed revisions as JSON objects. nlohmann finds these
 * functions by argument-dependent lookup, so a revision codes its nested snapshot through the
 * first pair.
 */
#include "remote-edit/PublishedRevision.h"

#include "store/RecordCoding.h"

namespace tervalane::remoteEdit {

using Json = nlohmann::ordered_json;

void to_json(Json& json, const PublicationSnapshot& snapshot) {
    json = Json::object();
    json["id"] = snapshot.id.text();
    json["size"] = snapshot.size;
    json["sha256"] = snapshot.sha256;
}

void from_json(const Json& json, PublicationSnapshot& snapshot) {
    // The braces follow the field order and evaluate left to right, so a bad id is reported before
    // a bad size.
    snapshot = {json::requiredUuid(json, "id"), json::requiredInt64(json, "size"),
                json::requiredString(json, "sha256")};
}

void to_json(Json& json, const PublishedRevision& revision) {
    json = Json::object();
    json["snapshot"] = revision.snapshot;
    json["target"] = revision.target;
    // A stored false is still written, so it stays distinct from an absent value after a round
    // trip.
    json::putPresent(json, "backup", revision.backup);
    json::putPresent(json, "localSnapshotRemoved", revision.localSnapshotRemoved);
}

void from_json(const Json& json, PublishedRevision& revision) {
    revision.snapshot =
        json::requiredMember(json, "snapshot", "a snapshot").get<PublicationSnapshot>();
    revision.target = json::requiredMember(json, "target", "an entry").get<RemoteEntry>();
    revision.backup = json::optionalString(json, "backup");
    revision.localSnapshotRemoved = json::optionalBool(json, "localSnapshotRemoved");
}

} // namespace tervalane::remoteEdit
