/*
 * Converts download records to and from JSON, and holds the rules that tie a record to files on
 * disk: the name of its partial file and the test that a file about to be replaced is still the
 * one recorded. Encoding leaves absent optional fields out, and decoding sets them back to none.
 * State texts come from one table used in both directions, and unknown text is refused.
 */
#include "store/TransferRecord.h"

#include "platform/AsciiCase.h"
#include "store/RecordCoding.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tervalane {

namespace {

// These texts are the stored format, so changing one makes existing records undecodable. The size
// is spelled out: a new state needs a row here and a larger count.
constexpr std::array<std::pair<TransferRecord::State, std::string_view>, 7> stateTexts = {{
    {TransferRecord::State::queued, "queued"},
    {TransferRecord::State::running, "running"},
    {TransferRecord::State::paused, "paused"},
    {TransferRecord::State::cancelled, "cancelled"},
    {TransferRecord::State::committing, "committing"},
    {TransferRecord::State::completed, "completed"},
    {TransferRecord::State::failed, "failed"},
}};

using Json = nlohmann::ordered_json;
using namespace json;

// The device is stored signed and the inode unsigned; decodedStage reads them back with the same
// signedness, so a large inode survives the round trip.
Json encodedStage(const TransferRecord::Stage& stage) {
    return {{"device", stage.device}, {"inode", stage.inode}};
}

Json encodedReplacement(const TransferRecord::Replacement& replacement) {
    return {{"device", replacement.device}, {"inode", replacement.inode},
            {"size", replacement.size},     {"seconds", replacement.seconds},
            {"nanos", replacement.nanos},   {"backup", replacement.backup}};
}

TransferRecord::Stage decodedStage(const Json& json) {
    return {requiredInt64(json, "device"), requiredUInt64(json, "inode")};
}

// The values are positional. Size, seconds and nanos are all read as signed 64-bit integers, so
// two swapped lines would still compile and make matches() fail for an unchanged file.
TransferRecord::Replacement decodedReplacement(const Json& json) {
    return {requiredInt64(json, "device"), requiredUInt64(json, "inode"),
            requiredInt64(json, "size"),   requiredInt64(json, "seconds"),
            requiredInt64(json, "nanos"),  json::requiredString(json, "backup")};
}

} // namespace

std::string_view text(TransferRecord::State state) {
    for (const auto& [candidate, text] : stateTexts)
        if (candidate == state)
            return text;
    // Only a value missing from the table gets here.
    return "queued";
}

std::optional<TransferRecord::State> transferStateFromText(std::string_view text) {
    for (const auto& [state, candidate] : stateTexts)
        if (candidate == text)
            return state;
    return std::nullopt;
}

// Texts of different length are unequal, and nothing but case is evened out: "Example.COM" equals
// "example.com", while "example.com." with its final dot does not.
bool sameHost(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](char x, char y) { return ascii::lowercase(x) == ascii::lowercase(y); });
}

// The name is derived and not stored, so the same record finds its partial file again. A
// generation takes the place of the id, which means that setting or changing stageGeneration
// points the record at a different file name.
std::string TransferRecord::stageName() const {
    return ".tervalane-partial-" +
           ascii::lowercased((stageGeneration ? *stageGeneration : id).text());
}

// Identity and content stamp must both hold. A new file under the same name normally has another
// inode; an edit in place keeps the inode but moves the modification time, and 100 s 5 ns does not
// match 100 s 6 ns. A directory or other non-regular file fails at once.
bool TransferRecord::Replacement::matches(const struct stat& status) const {
    return S_ISREG(status.st_mode) && static_cast<std::int64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode && status.st_size == size &&
           status.st_mtim.tv_sec == seconds && status.st_mtim.tv_nsec == nanos;
}

void to_json(Json& json, const TransferRecord::Endpoint& endpoint) {
    json = Json::object();
    json["mode"] = endpoint.mode;
    json["host"] = endpoint.host;
    json["port"] = endpoint.port;
    json["username"] = endpoint.username;
    putPresent(json, "pin", endpoint.pin);
    putPresent(json, "filenameEncoding", endpoint.filenameEncoding);
}

void from_json(const Json& json, TransferRecord::Endpoint& endpoint) {
    endpoint.mode = requiredMember(json, "mode", "a transfer protocol").get<TransferProtocol>();
    endpoint.host = json::requiredString(json, "host");
    endpoint.port = requiredInt64(json, "port");
    endpoint.username = json::requiredString(json, "username");
    endpoint.pin = json::optionalString(json, "pin");
    // Cleared first, because the caller's endpoint may already hold an encoding and an absent key
    // must not leave it there.
    endpoint.filenameEncoding = std::nullopt;
    if (const Json* encoding = json::member(json, "filenameEncoding"))
        endpoint.filenameEncoding = encoding->get<FTPFilenameEncoding>();
}

// The ordered JSON type keeps insertion order, so the order of these statements is the order of
// keys in the stored text.
void to_json(Json& json, const TransferRecord& record) {
    json = Json::object();
    json["id"] = record.id.text();
    json["created"] = record.created;
    json["endpoint"] = record.endpoint;
    json["parent"] = record.parent;
    json["file"] = record.file;
    putPresent(json, "serverTime", record.serverTime);
    json["destination"] = record.destination;
    json["state"] = text(record.state);
    // Stage and replacement go through the helpers above, so each needs its own test to leave the
    // key out when absent.
    if (record.stage)
        json["stage"] = encodedStage(*record.stage);
    if (record.stageGeneration)
        json["stageGeneration"] = record.stageGeneration->text();
    putPresent(json, "commitPending", record.commitPending);
    putPresent(json, "localName", record.localName);
    putPresent(json, "nameConflict", record.nameConflict);
    if (record.replacement)
        json["replacement"] = encodedReplacement(*record.replacement);
    putPresent(json, "retainedBackupPaths", record.retainedBackupPaths);
    json["detail"] = record.detail;
}

// Date, parent and state are read into locals and checked before the record is touched, since
// their readers report a bad or absent value as none and the failure has to be raised here.
void from_json(const Json& json, TransferRecord& record) {
    std::optional<Date> created = json::optionalDate(json, "created");
    if (!created)
        json::fail("created", "a date");
    std::optional<std::vector<std::string>> parent = optionalStrings(json, "parent");
    if (!parent)
        json::fail("parent", "an array of strings");
    std::optional<TransferRecord::State> state =
        transferStateFromText(json::requiredString(json, "state"));
    if (!state)
        json::fail("state", "a transfer state");

    // From here on a failing field leaves the earlier ones assigned, so the record is usable only
    // once this returns. savedTransfers decodes through get, which yields no record when this
    // throws.
    record.id = requiredUuid(json, "id");
    record.created = *created;
    record.endpoint =
        requiredMember(json, "endpoint", "an endpoint").get<TransferRecord::Endpoint>();
    record.parent = std::move(*parent);
    record.file = requiredMember(json, "file", "a server entry").get<RemoteEntry>();
    record.serverTime = json::optionalInt64(json, "serverTime");
    record.destination = requiredMember(json, "destination", "a folder grant").get<FolderGrant>();
    record.state = *state;
    // Reset before the lookup, as is replacement below, so decoding into a used record cannot keep
    // the file identity of an earlier one.
    record.stage = std::nullopt;
    if (const Json* stage = json::member(json, "stage"))
        record.stage = decodedStage(*stage);
    record.stageGeneration = optionalUuid(json, "stageGeneration");
    record.commitPending = json::optionalBool(json, "commitPending");
    record.localName = json::optionalString(json, "localName");
    record.nameConflict = json::optionalBool(json, "nameConflict");
    record.replacement = std::nullopt;
    if (const Json* replacement = json::member(json, "replacement"))
        record.replacement = decodedReplacement(*replacement);
    record.retainedBackupPaths = optionalStrings(json, "retainedBackupPaths");
    record.detail = json::requiredString(json, "detail");
}

} // namespace tervalane
