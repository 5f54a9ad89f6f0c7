/*
 * Turns the saved record of a working copy into JSON and back, and derives its record kind,
 * equality and current server name. The serializer at the end does the coding: storedForm() dumps
 * what its to_json builds, and hasSameSavedState() compares two such dumps. Decoding returns a new
 * record instead of filling one in, because RemoteEdit has no default constructor.
 */
#include "remote-edit/RemoteEdit.h"

#include "store/RecordCoding.h"
#include "store/RecordKinds.h"

#include <utility>

namespace {
using Json = nlohmann::ordered_json;
} // namespace

namespace tervalane {

RemoteEdit::RemoteEdit(const Uuid& id, TransferRecord::Endpoint endpoint,
                       std::vector<std::string> parent, RemoteEntry original)
    : id_(id), endpoint_(std::move(endpoint)), parent_(std::move(parent)),
      original_(std::move(original)) {}

std::string_view RemoteEdit::kind() const {
    // save() files the record under this kind, so a changed flag on a stored copy would lead to a
    // different record.
    return uploadReplacement.value_or(false) ? recordKind::uploadReplacement : recordKind::edit;
}

std::string RemoteEdit::storedForm() const {
    // ordered_json keeps insertion order, and dump() without arguments adds no whitespace. It
    // throws on text that is not valid UTF-8.
    return Json(*this).dump();
}

bool RemoteEdit::hasSameSavedState(const RemoteEdit& other) const {
    try {
        // nlohmann::json keeps its keys sorted.
        return nlohmann::json::parse(storedForm()).dump() ==
               nlohmann::json::parse(other.storedForm()).dump();
    } catch (const std::exception&) {
        // A record that cannot be encoded is therefore not even equal to itself.
        return false;
    }
}

const std::string& RemoteEdit::currentTargetName() const {
    // A completed revision outranks a pending name: with a last revision at "b.txt" and targetName
    // "c.txt", the answer is "b.txt" until the new publication adds its own revision.
    if (publishedRevisions && !publishedRevisions->empty())
        return publishedRevisions->back().target.name();
    // Reached by publications without a snapshot, which complete without adding a revision. Before
    // finished is set, targetName is only a plan.
    if (finished && targetName)
        return *targetName;
    return original_.name();
}

} // namespace tervalane

namespace {

template <typename Value>
std::optional<std::vector<Value>> optionalArray(const Json& json, std::string_view key) {
    // An absent key gives nullopt, but an empty array gives an empty vector, so callers must test
    // for both.
    const Json* value = tervalane::json::member(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        tervalane::json::fail(key, "an array");
    return value->get<std::vector<Value>>();
}

template <typename Value>
std::optional<Value> optionalObject(const Json& json, std::string_view key) {
    const Json* value = tervalane::json::member(json, key);
    if (!value)
        return std::nullopt;
    return value->get<Value>();
}

} // namespace

void nlohmann::adl_serializer<tervalane::RemoteEdit>::to_json(Json& json,
                                                              const tervalane::RemoteEdit& edit) {
    using tervalane::json::putPresent;
    // The order of the assignments below is the key order of the stored bytes; moving one changes
    // storedForm(), though not hasSameSavedState().
    json = Json::object();
    json["id"] = edit.id().text();
    json["endpoint"] = edit.endpoint();
    json["parent"] = edit.parent();
    json["original"] = edit.original();
    putPresent(json, "draft", edit.draft);
    putPresent(json, "backup", edit.backup);
    putPresent(json, "stage", edit.stage);
    putPresent(json, "publishing", edit.publishing);
    putPresent(json, "targetName", edit.targetName);
    putPresent(json, "uploadReplacement", edit.uploadReplacement);
    putPresent(json, "publicationSource", edit.publicationSource);
    putPresent(json, "publishedRevisions", edit.publishedRevisions);
    putPresent(json, "retainedBackupNames", edit.retainedBackupNames);
    putPresent(json, "localOperation", edit.localOperation);
    putPresent(json, "discardedCopies", edit.discardedCopies);
    // Written even when false or empty, since from_json requires both keys.
    json["finished"] = edit.finished;
    json["detail"] = edit.detail;
}

tervalane::RemoteEdit nlohmann::adl_serializer<tervalane::RemoteEdit>::from_json(const Json& json) {
    namespace coding = tervalane::json;
    using tervalane::RemoteEdit;
    // Read ahead of the constructor call, which needs the value; the dereference below relies on
    // fail() not returning.
    std::optional<std::vector<std::string>> parent = coding::optionalStrings(json, "parent");
    if (!parent)
        coding::fail("parent", "an array of strings");
    // These four fields have no setters, so they must be decoded before the record exists.
    RemoteEdit edit(
        coding::requiredUuid(json, "id"),
        coding::requiredMember(json, "endpoint", "an endpoint")
            .get<tervalane::TransferRecord::Endpoint>(),
        std::move(*parent),
        coding::requiredMember(json, "original", "an entry").get<tervalane::RemoteEntry>());
    // Each key must match its spelling in to_json: unknown keys are dropped, so a mismatch would
    // lose the value at the next save.
    edit.draft = coding::optionalString(json, "draft");
    edit.backup = coding::optionalString(json, "backup");
    edit.stage = optionalObject<tervalane::StagedUpload>(json, "stage");
    edit.publishing = coding::optionalBool(json, "publishing");
    edit.targetName = coding::optionalString(json, "targetName");
    edit.uploadReplacement = coding::optionalBool(json, "uploadReplacement");
    edit.publicationSource =
        optionalObject<RemoteEdit::PublicationSnapshot>(json, "publicationSource");
    edit.publishedRevisions =
        optionalArray<RemoteEdit::PublishedRevision>(json, "publishedRevisions");
    edit.retainedBackupNames = coding::optionalStrings(json, "retainedBackupNames");
    edit.localOperation = optionalObject<RemoteEdit::LocalOperation>(json, "localOperation");
    edit.discardedCopies = optionalArray<RemoteEdit::DiscardedLocalCopy>(json, "discardedCopies");
    edit.finished = coding::requiredBool(json, "finished");
    edit.detail = coding::requiredString(json, "detail");
    return edit;
}
