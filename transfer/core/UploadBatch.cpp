/*
 * Converts upload batches, their plans and their items to and from JSON, and maps the policies for
 * existing files and folders to their texts and to replacement rules. A batch nests its plan, and
 * the JSON library finds the matching from_json for each nested type through get. The policy texts
 * link the two halves: a plan stores them through rawValue and reads them back through the
 * FromText functions. Reading is strict about required keys and unknown policy texts, while
 * optional members may be absent.
 */
#include "transfer/core/UploadBatch.h"

#include "store/RecordCoding.h"
#include "store/RecordKinds.h"

#include <algorithm>
#include <stdexcept>

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;
using ExistingFile = UploadBatch::ExistingFile;
using ExistingFolder = UploadBatch::ExistingFolder;

// Turns an absent list into a failure naming the key. json::fail has to throw here, because the
// line after it dereferences the optional.
std::vector<std::string> requiredStrings(const Json& json, std::string_view key) {
    std::optional<std::vector<std::string>> texts = json::optionalStrings(json, key);
    if (!texts)
        json::fail(key, "an array of strings");
    return std::move(*texts);
}

template <class Value> Value requiredValue(const Json& json, std::string_view key) {
    return json::requiredMember(json, key, "an object").get<Value>();
}

// Absence gives no value, but a member that is there must convert: an error thrown by Value's own
// from_json passes through and ends the whole read.
template <class Value> std::optional<Value> optionalValue(const Json& json, std::string_view key) {
    const Json* value = json::member(json, key);
    if (!value)
        return std::nullopt;
    return value->get<Value>();
}

// Keeps two cases apart: no stored text means no policy was set, while a text that fromText does
// not know fails the read and is not dropped silently. Policy is deduced from the function passed
// in, so a key cannot be paired with the wrong parser without a type error at the assignment.
template <class Policy>
std::optional<Policy> optionalPolicy(const Json& json, std::string_view key,
                                     std::optional<Policy> (*fromText)(std::string_view)) {
    std::optional<std::string> stored = json::optionalString(json, key);
    if (!stored)
        return std::nullopt;
    std::optional<Policy> policy = fromText(*stored);
    if (!policy)
        json::fail(key, "a policy text");
    return policy;
}

// Searches the given cases for the one whose rawValue is exactly the wanted text, so "skip" does
// not find "Skip". A policy missing from the cases array can be written but not read back, so a
// new one must be added there too.
template <class Policy, std::size_t count>
std::optional<Policy> policyFromText(std::string_view wanted,
                                     const std::array<Policy, count>& cases) {
    const auto found =
        std::ranges::find_if(cases, [&](Policy policy) { return rawValue(policy) == wanted; });
    if (found == cases.end())
        return std::nullopt;
    return *found;
}

} // namespace

std::string UploadBatch::itemRecordID(std::int64_t number) {
    // The range is checked before the cast to 32 unsigned bits; otherwise -1 would turn into
    // 4294967295 and name a different record.
    if (number < 0 || number >= itemLimit)
        throw std::out_of_range("an upload item number is below 100,000");
    return recordKind::uploadItemID(static_cast<std::uint32_t>(number));
}

// These texts are also the stored form in a plan. Rewording one makes plans saved with the earlier
// text fail to load, and makes uploadExistingFile read that text as skip.
std::string_view rawValue(ExistingFile policy) {
    switch (policy) {
    case ExistingFile::skip:
        return "Skip";
    case ExistingFile::keepBoth:
        return "Keep Both";
    case ExistingFile::replace:
        return "Replace";
    case ExistingFile::newer:
        return "Replace If Newer";
    case ExistingFile::differentSize:
        return "Replace If Size Differs";
    case ExistingFile::newerOrDifferentSize:
        return "Replace If Newer or Size Differs";
    }
    // Reached only by a value outside the enumerators above, such as one cast from a number.
    // Having no default case lets the compiler warn when a new policy is not handled.
    throw std::logic_error("unknown existing-file policy");
}

std::string_view rawValue(ExistingFolder policy) {
    switch (policy) {
    case ExistingFolder::skip:
        return "Skip";
    case ExistingFolder::keepBoth:
        return "Keep Both";
    }
    throw std::logic_error("unknown existing-folder policy");
}

std::optional<ExistingFile> existingFileFromText(std::string_view text) {
    return policyFromText(text, UploadBatch::existingFileCases);
}

std::optional<ExistingFolder> existingFolderFromText(std::string_view text) {
    return policyFromText(text, UploadBatch::existingFolderCases);
}

// The lenient counterpart to reading a plan: an unknown text becomes skip, the choice that leaves
// the existing file alone. "Replace If Newer" gives newer, while "replace" in lower case gives
// skip.
ExistingFile uploadExistingFile(std::string_view text) {
    return existingFileFromText(text).value_or(ExistingFile::skip);
}

ExistingFolder uploadExistingFolder(std::string_view text) {
    return existingFolderFromText(text).value_or(ExistingFolder::skip);
}

// Skip and keepBoth both come back as no rule because neither overwrites the existing file. A
// caller that must tell them apart has to look at the policy itself.
std::optional<FileReplacementRule> rule(ExistingFile policy) {
    switch (policy) {
    case ExistingFile::skip:
    case ExistingFile::keepBoth:
        return std::nullopt;
    case ExistingFile::replace:
        return FileReplacementRule::always;
    case ExistingFile::newer:
        return FileReplacementRule::newer;
    case ExistingFile::differentSize:
        return FileReplacementRule::differentSize;
    case ExistingFile::newerOrDifferentSize:
        return FileReplacementRule::newerOrDifferentSize;
    }
    throw std::logic_error("unknown existing-file policy");
}

// An ordered_json object keeps its keys in the order they are first assigned, so the order of
// these lines is the order in the written text. An unset policy leaves its key out, which
// from_json reads back as unset.
void to_json(Json& json, const UploadBatch::Plan& plan) {
    json = Json::object();
    json["endpoint"] = plan.endpoint;
    json["grant"] = plan.grant;
    json["destination"] = plan.destination;
    json["keepBoth"] = plan.keepBoth;
    if (plan.replacement)
        json["replacement"] = rawValue(*plan.replacement);
    if (plan.folderCollision)
        json["folderCollision"] = rawValue(*plan.folderCollision);
}

// Members are assigned one after another, so a throw midway leaves the plan partly filled. Reading
// through get avoids exposing that, since the value being built is discarded with the exception.
void from_json(const Json& json, UploadBatch::Plan& plan) {
    plan.endpoint = requiredValue<TransferRecord::Endpoint>(json, "endpoint");
    plan.grant = requiredValue<FolderGrant>(json, "grant");
    plan.destination = requiredStrings(json, "destination");
    plan.keepBoth = json::requiredBool(json, "keepBoth");
    plan.replacement = optionalPolicy(json, "replacement", &existingFileFromText);
    plan.folderCollision = optionalPolicy(json, "folderCollision", &existingFolderFromText);
}

void to_json(Json& json, const UploadBatch::Item& item) {
    json = Json::object();
    json["number"] = item.number;
    json::putPresent(json, "parent", item.parent);
    json["source"] = item.source;
    json::putPresent(json, "identity", item.identity);
    json["size"] = item.size;
    json["isDirectory"] = item.isDirectory;
    json["name"] = item.name;
    json::putPresent(json, "actualName", item.actualName);
    json::putPresent(json, "reviewedFile", item.reviewedFile);
    json::putPresent(json, "reviewedAbsent", item.reviewedAbsent);
    json::putPresent(json, "previousFile", item.previousFile);
    if (item.editID)
        json["editID"] = item.editID->text();
    json::putPresent(json, "workingReady", item.workingReady);
    json::putPresent(json, "serverIdentity", item.serverIdentity);
    json::putPresent(json, "stage", item.stage);
    json["publishing"] = item.publishing;
    json["done"] = item.done;
    json["skipped"] = item.skipped;
}

// The counterpart of the to_json above; a key renamed or a member added in one must follow in the
// other. Each optional member is assigned even when its key is absent, so an item that is reused
// does not keep an earlier value.
void from_json(const Json& json, UploadBatch::Item& item) {
    item.number = json::requiredInt64(json, "number");
    item.parent = json::optionalInt64(json, "parent");
    item.source = requiredStrings(json, "source");
    item.identity = optionalValue<FileIdentity>(json, "identity");
    item.size = json::requiredInt64(json, "size");
    item.isDirectory = json::requiredBool(json, "isDirectory");
    item.name = json::requiredString(json, "name");
    item.actualName = json::optionalString(json, "actualName");
    item.reviewedFile = optionalValue<RemoteEntry>(json, "reviewedFile");
    item.reviewedAbsent = json::optionalBool(json, "reviewedAbsent");
    item.previousFile = optionalValue<RemoteEntry>(json, "previousFile");
    item.editID = json::optionalUuid(json, "editID");
    item.workingReady = json::optionalBool(json, "workingReady");
    item.serverIdentity = json::optionalString(json, "serverIdentity");
    item.stage = optionalValue<StagedUpload>(json, "stage");
    item.publishing = json::requiredBool(json, "publishing");
    item.done = json::requiredBool(json, "done");
    item.skipped = json::requiredBool(json, "skipped");
}

void to_json(Json& json, const UploadBatch& batch) {
    json = Json::object();
    json["id"] = batch.id.text();
    json["created"] = batch.created;
    json["site"] = batch.site;
    json["directory"] = batch.directory;
    json["state"] = batch.state;
    json["details"] = batch.details;
    json["files"] = batch.files;
    json::putPresent(json, "skipped", batch.skipped);
    json::putPresent(json, "recovery", batch.recovery);
    json::putPresent(json, "plan", batch.plan);
    json::putPresent(json, "lastStep", batch.lastStep);
}

void from_json(const Json& json, UploadBatch& batch) {
    // Starting from a fresh batch keeps a member that has no key below from carrying over an old
    // value.
    batch = UploadBatch{};
    batch.id = json::requiredUuid(json, "id");
    // The creation date is required although it is read with the optional reader: an empty result
    // is turned into a failure before it is dereferenced.
    std::optional<Date> created = json::optionalDate(json, "created");
    if (!created)
        json::fail("created", "a date");
    batch.created = *created;
    batch.site = json::requiredString(json, "site");
    batch.directory = json::requiredString(json, "directory");
    batch.state = json::requiredString(json, "state");
    batch.details = json::requiredString(json, "details");
    batch.files = json::requiredInt64(json, "files");
    // A record without this count still loads, and the member stays empty, which keeps an unknown
    // count distinct from zero.
    batch.skipped = json::optionalInt64(json, "skipped");
    batch.recovery = optionalValue<UploadRecovery>(json, "recovery");
    batch.plan = optionalValue<UploadBatch::Plan>(json, "plan");
    batch.lastStep = json::optionalString(json, "lastStep");
}

} // namespace tervalane
