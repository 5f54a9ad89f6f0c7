/*
 * Converts the transfer queue's ids, priorities, intents, entries and control state to and from
 * their stored form. Enum values and ids have a text or integer form with a strict reader that
 * returns none for anything else, and the from_json functions turn that none into a decoding
 * error. The file also decides whether a live connection is the one a queued transfer was bound
 * to.
 */
#include "store/TransferQueueRecords.h"

#include "store/RecordCoding.h"
#include "store/TransferRecord.h"
#include "transport/Connection.h"

namespace tervalane {

namespace {

// Part of every stored queue id: with another prefix, fromRawValue would reject the ids already
// written.
constexpr std::string_view prefix = "tervalane-transfer:";

using Json = nlohmann::ordered_json;
using namespace json;

} // namespace

std::string_view text(TransferQueueID::Direction direction) {
    return direction == TransferQueueID::Direction::download ? "download" : "upload";
}

std::optional<TransferQueueID::Direction> directionFromText(std::string_view text) {
    if (text == "download")
        return TransferQueueID::Direction::download;
    if (text == "upload")
        return TransferQueueID::Direction::upload;
    return std::nullopt;
}

std::string TransferQueueID::rawValue() const {
    return std::string(prefix) + std::string(text(direction)) + ":" + id.text();
}

// The prefix is 19 characters long, so for a download rest begins with "download:", the colon is
// found at 8 and the UUID is read from 9 on.
std::optional<TransferQueueID> TransferQueueID::fromRawValue(std::string_view text) {
    if (!text.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = text.substr(prefix.size());
    // The first colon ends the direction; any further one falls into the part that must parse as a
    // UUID.
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::optional<Direction> direction = directionFromText(rest.substr(0, colon));
    std::optional<Uuid> id = Uuid::parse(rest.substr(colon + 1));
    if (!direction || !id)
        return std::nullopt;
    TransferQueueID parsed{*direction, *id};
    // The parser accepts lower case; a stored key must be the one spelling.
    if (parsed.rawValue() != text)
        return std::nullopt;
    return parsed;
}

std::optional<TransferQueuePriority> priorityFromStored(std::int64_t value) {
    // Checked on the 64-bit value before the cast: 4294967296 would otherwise narrow to 0 and pass
    // as normal.
    if (value < -1 || value > 1)
        return std::nullopt;
    return static_cast<TransferQueuePriority>(value);
}

std::string_view text(TransferQueueIntent intent) {
    switch (intent) {
    case TransferQueueIntent::running:
        return "running";
    case TransferQueueIntent::paused:
        return "paused";
    case TransferQueueIntent::cancelled:
        return "cancelled";
    }
    return "running";
}

// Searches by the text the writer uses, so both directions share one spelling. A new intent must
// be added to this list as well as to the switch above, or its stored text is refused.
std::optional<TransferQueueIntent> intentFromText(std::string_view text) {
    // The parameter hides the function of the same name, hence the qualified call.
    for (TransferQueueIntent intent : {TransferQueueIntent::running, TransferQueueIntent::paused,
                                       TransferQueueIntent::cancelled})
        if (tervalane::text(intent) == text)
            return intent;
    return std::nullopt;
}

bool QueueResumeBinding::matches(const Connection& connection) const {
    // Every part has to agree. A site saved without a fingerprint does not match a connection that
    // has one, so a binding never gains a pin by matching.
    return site.mode == connection.transport() && sameHost(site.host, connection.host()) &&
           site.port == connection.port() && site.username == connection.username() &&
           site.sshFingerprint == sshPin(connection) && activeFTP == connection.activeFTP() &&
           site.filenameEncoding.value_or(FTPFilenameEncoding::automatic) ==
               connection.filenameEncoding();
}

void to_json(Json& json, const QueueResumeBinding& binding) {
    json = {{"site", encodedSavedSite(binding.site)}, {"activeFTP", binding.activeFTP}};
}

void from_json(const Json& json, QueueResumeBinding& binding) {
    binding.site = decodedSavedSite(requiredMember(json, "site", "a saved site"));
    binding.activeFTP = requiredBool(json, "activeFTP");
}

void to_json(Json& json, const TransferQueueEntry& entry) {
    json = Json::object();
    json["key"] = entry.key.rawValue();
    json["order"] = entry.order;
    // Stored as a number, unlike the intent, so the enumerator values are part of the format and
    // must not be renumbered.
    json["priority"] = static_cast<int>(entry.priority);
    json["desired"] = text(entry.desired);
    putPresent(json, "binding", entry.binding);
    putPresent(json, "completedAt", entry.completedAt);
    putPresent(json, "issue", entry.issue);
    // Written as it stands: encoding does not renew the revision, so that is up to whoever changes
    // the entry.
    json["revision"] = entry.revision.text();
}

void from_json(const Json& json, TransferQueueEntry& entry) {
    std::optional<TransferQueueID> key =
        TransferQueueID::fromRawValue(json::requiredString(json, "key"));
    // The checks here rely on fail throwing, because the optionals are dereferenced below without
    // another test. The parameter named json does not get in the way: a name before :: is looked
    // up only among namespaces and types.
    if (!key)
        json::fail("key", "a transfer queue ID");
    std::int64_t order = requiredInt64(json, "order");
    std::optional<TransferQueuePriority> priority =
        priorityFromStored(requiredInt64(json, "priority"));
    if (!priority)
        json::fail("priority", "-1, 0 or 1");
    std::optional<TransferQueueIntent> desired =
        intentFromText(json::requiredString(json, "desired"));
    if (!desired)
        json::fail("desired", "a queue intent");
    std::optional<QueueResumeBinding> binding;
    if (const Json* stored = json::member(json, "binding"))
        binding = stored->get<QueueResumeBinding>();
    std::optional<Date> completedAt = json::optionalDate(json, "completedAt");
    std::optional<std::string> issue = json::optionalString(json, "issue");
    // Required, because a default entry carries a random revision; keeping that one would make the
    // optimistic checks compare against a value that was never stored.
    Uuid revision = requiredUuid(json, "revision");
    // Assigned only after every field has been decoded, so a failure above leaves the caller's
    // entry as it was. The values are positional and must follow the order of the struct's fields.
    entry = {*key,    order, *priority, *desired, std::move(binding), completedAt, std::move(issue),
             revision};
}

void to_json(Json& json, const TransferQueueControl& control) {
    json = {{"nextOrder", control.nextOrder}, {"manuallyPaused", control.manuallyPaused}};
}

void from_json(const Json& json, TransferQueueControl& control) {
    control.nextOrder = requiredInt64(json, "nextOrder");
    control.manuallyPaused = requiredBool(json, "manuallyPaused");
}

} // namespace tervalane
