#pragma once

#include "platform/Uuid.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tervalane::remoteEdit {

// The place of one file of a working copy: a folder inside the edit folder,
// holding the file under the server file's name.
class LocalLocation {
public:
    enum class Case { original, working, snapshot, discarded, replacement, cleaning };

    LocalLocation() = default;
    static LocalLocation original() { return {Case::original, {}, {}}; }
    static LocalLocation working() { return {Case::working, {}, {}}; }
    // A publication snapshot by its id.
    static LocalLocation snapshot(const Uuid& id) { return {Case::snapshot, id, {}}; }
    // A kept discarded copy, whose id is that of the discard that kept it.
    static LocalLocation discarded(const Uuid& id) { return {Case::discarded, id, {}}; }
    // The file a discard makes the new working file.
    static LocalLocation replacement(const Uuid& operation) {
        return {Case::replacement, operation, {}};
    }
    // A snapshot on its way out while old publications are cleaned.
    static LocalLocation cleaning(const Uuid& operation, const Uuid& snapshot) {
        return {Case::cleaning, operation, snapshot};
    }

    Case kind() const { return kind_; }
    // The one id of snapshot, discarded and replacement; the operation of cleaning.
    const Uuid& firstID() const { return first_; }
    // The snapshot of cleaning.
    const Uuid& secondID() const { return second_; }

    // Relative to the edit folder, ids in upper case: "Original", "Working",
    // "Publications/<id>", "Discarded/<id>", "LocalOperations/<operation>/Replacement",
    // "LocalOperations/<operation>/Snapshots/<id>".
    std::string directory() const;

    // Same case and equal ids; ids a case does not carry are always zero.
    friend bool operator==(const LocalLocation&, const LocalLocation&) = default;

private:
    LocalLocation(Case kind, const Uuid& first, const Uuid& second)
        : kind_(kind), first_(first), second_(second) {}

    Case kind_ = Case::original;
    Uuid first_;
    Uuid second_;
};

// One key, the case name, holding an object with the ids under "_0" and "_1":
// {"working":{}}, {"snapshot":{"_0":"…"}}, {"cleaning":{"_0":"…","_1":"…"}}.
// Reading needs exactly one case name among the keys (else "Invalid number of
// keys found, expected one."); other keys beside it are ignored.
void to_json(nlohmann::ordered_json& json, const LocalLocation& location);
void from_json(const nlohmann::ordered_json& json, LocalLocation& location);

} // namespace tervalane::remoteEdit
