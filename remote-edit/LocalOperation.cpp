/*
 * Converts the journal entry of a local operation, and the file proofs within it, between C++
 * values and ordered JSON. The converters nest: an operation carries an array of proofs, a
 * discarded copy a single one. Readers fill their target member by member, so a throw midway
 * leaves it partly filled.
 */
#include "remote-edit/LocalOperation.h"

#include "store/RecordCoding.h"

namespace tervalane::remoteEdit {

namespace {

using Json = nlohmann::ordered_json;

// The result refers into json, which must outlive its use. A missing key and a value of another
// type are both reported as "an array" expected.
const Json& requiredArray(const Json& json, std::string_view key) {
    const Json& value = json::requiredMember(json, key, "an array");
    if (!value.is_array())
        json::fail(key, "an array");
    return value;
}

} // namespace

// A new kind needs its own case, since a value not listed comes out as "trash" and would be read
// back as that kind.
std::string_view text(LocalOperation::Kind kind) {
    switch (kind) {
    case LocalOperation::Kind::discard:
        return "discard";
    case LocalOperation::Kind::cleanPublications:
        return "cleanPublications";
    case LocalOperation::Kind::trash:
        break;
    }
    return "trash";
}

std::optional<LocalOperation::Kind> localOperationKind(std::string_view stored) {
    // Comparing against text() keeps reading and writing on the same spellings. The match is
    // exact, so "Trash" gives none; a new kind must be added to this list too.
    for (LocalOperation::Kind kind :
         {LocalOperation::Kind::discard, LocalOperation::Kind::cleanPublications,
          LocalOperation::Kind::trash})
        if (text(kind) == stored)
            return kind;
    return std::nullopt;
}

void to_json(Json& json, const LocalFileProof& proof) {
    json = Json::object();
    json["location"] = proof.location;
    json["identity"] = proof.identity;
    json["size"] = proof.size;
    json["sha256"] = proof.sha256;
}

void from_json(const Json& json, LocalFileProof& proof) {
    proof.location = json::requiredMember(json, "location", "a location").get<LocalLocation>();
    proof.identity = json::requiredMember(json, "identity", "a file identity").get<FileIdentity>();
    proof.size = json::requiredInt64(json, "size");
    proof.sha256 = json::requiredString(json, "sha256");
}

void to_json(Json& json, const DiscardedLocalCopy& copy) {
    json = Json::object();
    json["id"] = copy.id.text();
    json["proof"] = copy.proof;
}

void from_json(const Json& json, DiscardedLocalCopy& copy) {
    copy.id = json::requiredUuid(json, "id");
    copy.proof = json::requiredMember(json, "proof", "a file proof").get<LocalFileProof>();
}

void to_json(Json& json, const LocalOperation& operation) {
    json = Json::object();
    json["id"] = operation.id.text();
    json["kind"] = text(operation.kind);
    json["root"] = operation.root;
    json["files"] = operation.files;
    // Started as an array on purpose: a default Json is null, which requiredArray() would refuse
    // when the record is read back.
    Json authorized = Json::array();
    for (const Uuid& id : operation.removalAuthorized)
        authorized.push_back(id.text());
    json["removalAuthorized"] = std::move(authorized);
    json::putPresent(json, "trashReceipt", operation.trashReceipt);
}

void from_json(const Json& json, LocalOperation& operation) {
    operation.id = json::requiredUuid(json, "id");
    const std::optional<LocalOperation::Kind> kind =
        localOperationKind(json::requiredString(json, "kind"));
    // An unknown kind fails rather than falling back to a default, because the kind decides which
    // routine will move or remove files.
    if (!kind)
        json::fail("kind", "a local operation kind");
    operation.kind = *kind;
    operation.root = json::requiredMember(json, "root", "a file identity").get<FileIdentity>();
    // The operation passed in may already hold entries, and push_back would add to them.
    operation.files.clear();
    for (const Json& proof : requiredArray(json, "files"))
        operation.files.push_back(proof.get<LocalFileProof>());
    operation.removalAuthorized.clear();
    for (const Json& id : requiredArray(json, "removalAuthorized")) {
        // Testing the type first lets a number or null in the array fail under this key, instead
        // of as a type error from the JSON library.
        const std::optional<Uuid> parsed =
            id.is_string() ? Uuid::parse(id.get<std::string>()) : std::nullopt;
        if (!parsed)
            json::fail("removalAuthorized", "an array of UUIDs");
        operation.removalAuthorized.push_back(*parsed);
    }
    operation.trashReceipt = json::optionalString(json, "trashReceipt");
}

} // namespace tervalane::remoteEdit
