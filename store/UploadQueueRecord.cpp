/*
 * Converts the queue's view of an upload batch to and from JSON without losing keys it does not
 * understand. Decoding splits each object into typed fields and a remainder in otherKeys; encoding
 * starts from that remainder and sets the typed fields on top. The plan and the recovery record go
 * through the same split one level down, with the endpoint as their only typed key.
 */
#include "store/UploadQueueRecord.h"

#include "store/RecordCoding.h"

#include <initializer_list>

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;

// The object without the keys that are typed fields.
Json withoutKeys(const Json& json, std::initializer_list<const char*> keys) {
    Json rest = json;
    for (const char* key : keys)
        rest.erase(key);
    return rest;
}

// Present, or absent for a missing or null key: the server and the other keys.
template <class Part> std::optional<Part> decodedPart(const Json& json, std::string_view key) {
    const Json* value = json::member(json, key);
    if (!value)
        return std::nullopt;
    return Part{
        json::requiredMember(*value, "endpoint", "an endpoint").get<TransferRecord::Endpoint>(),
        withoutKeys(*value, {"endpoint"})};
}

template <class Part> Json encodedPart(const Part& part) {
    Json json = part.otherKeys;
    json["endpoint"] = part.endpoint;
    return json;
}

} // namespace

void to_json(Json& json, const UploadQueueRecord& batch) {
    // This assignment replaces the whole object, so it has to come before the typed keys are set.
    json = batch.otherKeys;
    json["id"] = batch.id.text();
    json["created"] = batch.created;
    json["state"] = batch.state;
    json["details"] = batch.details;
    if (batch.recovery)
        json["recovery"] = encodedPart(*batch.recovery);
    if (batch.plan)
        json["plan"] = encodedPart(*batch.plan);
}

void from_json(const Json& json, UploadQueueRecord& batch) {
    batch.id = json::requiredUuid(json, "id");
    std::optional<Date> created = json::optionalDate(json, "created");
    if (!created)
        json::fail("created", "a date");
    batch.created = *created;
    batch.state = json::requiredString(json, "state");
    batch.details = json::requiredString(json, "details");
    batch.recovery = decodedPart<UploadQueueRecord::Recovery>(json, "recovery");
    batch.plan = decodedPart<UploadQueueRecord::Plan>(json, "plan");
    // Leaving recovery or plan in the remainder would bring the old value back on encoding after
    // the field had been reset.
    batch.otherKeys = withoutKeys(json, {"id", "created", "state", "details", "recovery", "plan"});
}

} // namespace tervalane
