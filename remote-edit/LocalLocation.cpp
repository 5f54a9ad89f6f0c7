/*
 * Maps a location to its folder inside the edit folder and to its JSON form, and back from JSON.
 * The table of case names serves both directions, and idCount decides how many ids are written and
 * required, so the two stay in step. A new case needs an entry in the table, a count, a folder in
 * directory and a branch in from_json.
 */
#include "remote-edit/LocalLocation.h"

#include "store/RecordCoding.h"

#include <array>
#include <string_view>

namespace tervalane::remoteEdit {

namespace {

using Case = LocalLocation::Case;

// These names are the keys in saved JSON. Renaming one makes existing data with the old key fail
// to decode.
constexpr std::array<std::pair<std::string_view, Case>, 6> caseNames{{
    {"original", Case::original},
    {"working", Case::working},
    {"snapshot", Case::snapshot},
    {"discarded", Case::discarded},
    {"replacement", Case::replacement},
    {"cleaning", Case::cleaning},
}};

std::string_view nameOf(Case kind) {
    for (const auto& [name, candidate] : caseNames)
        if (candidate == kind)
            return name;
    // Reached only for a value outside the enum, since the table holds all its cases.
    return caseNames.front().first;
}

int idCount(Case kind) {
    switch (kind) {
    case Case::original:
    case Case::working:
        return 0;
    case Case::cleaning:
        return 2;
    case Case::snapshot:
    case Case::discarded:
    case Case::replacement:
        break;
    }
    return 1;
}

} // namespace

std::string LocalLocation::directory() const {
    switch (kind_) {
    case Case::original:
        return "Original";
    case Case::working:
        return "Working";
    case Case::snapshot:
        return "Publications/" + first_.text();
    case Case::discarded:
        return "Discarded/" + first_.text();
    case Case::replacement:
        return "LocalOperations/" + first_.text() + "/Replacement";
    case Case::cleaning:
        break;
    }
    // Only cleaning leaves the switch, and it is the one case that uses both ids: the operation,
    // then the snapshot.
    return "LocalOperations/" + first_.text() + "/Snapshots/" + second_.text();
}

void to_json(nlohmann::ordered_json& json, const LocalLocation& location) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    const int ids = idCount(location.kind());
    if (ids > 0)
        payload["_0"] = location.firstID().text();
    if (ids > 1)
        payload["_1"] = location.secondID().text();
    // The payload is an object even without ids, as from_json requires, so working becomes
    // {"working":{}}.
    json = nlohmann::ordered_json::object();
    json[std::string(nameOf(location.kind()))] = std::move(payload);
}

void from_json(const nlohmann::ordered_json& json, LocalLocation& location) {
    if (!json.is_object())
        throw json::DecodingError("expected a JSON object");
    const nlohmann::ordered_json* payload = nullptr;
    Case kind = Case::original;
    int found = 0;
    for (const auto& [name, candidate] : caseNames) {
        const auto member = json.find(name);
        if (member == json.end())
            continue;
        ++found;
        payload = &*member;
        kind = candidate;
    }
    // Zero or several case names are both refused. Past this check payload is set and kind belongs
    // to it.
    if (found != 1)
        throw json::DecodingError("Invalid number of keys found, expected one.");
    if (!payload->is_object())
        json::fail(nameOf(kind), "an object");
    switch (idCount(kind)) {
    case 0:
        location = kind == Case::original ? LocalLocation::original() : LocalLocation::working();
        return;
    case 1: {
        const Uuid id = json::requiredUuid(*payload, "_0");
        // The last branch can only be replacement, because idCount gives 1 for just these three
        // cases.
        location = kind == Case::snapshot    ? LocalLocation::snapshot(id)
                   : kind == Case::discarded ? LocalLocation::discarded(id)
                                             : LocalLocation::replacement(id);
        return;
    }
    default:
        location = LocalLocation::cleaning(json::requiredUuid(*payload, "_0"),
                                           json::requiredUuid(*payload, "_1"));
    }
}

} // namespace tervalane::remoteEdit
