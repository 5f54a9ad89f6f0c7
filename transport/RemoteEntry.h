#pragma once

#include "platform/Bytes.h"
#include "platform/Date.h"
#include "platform/JsonCoding.h"
#include "transport/EntryKind.h"
#include "transport/RemotePath.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tervalane {

// One item of a server folder as the listing reported it. Its identity is the
// raw name bytes, not the display name, so one server name shown through two
// filename encodings is one entry. Stored inside other records through its
// JSON form, which must stay readable across versions.
class RemoteEntry {
public:
    RemoteEntry(std::string name, EntryKind kind, std::optional<std::int64_t> size = {},
                std::optional<std::string> modified = {}, std::optional<std::string> unique = {});

    // Display name, decoded from the raw name bytes with the site's encoding.
    const std::string& name() const { return name_; }
    EntryKind kind() const { return kind_; }
    const std::optional<std::int64_t>& size() const { return size_; }
    // The MLSD "modify" fact exactly as received.
    const std::optional<std::string>& modified() const { return modified_; }
    // The MLSD "unique" fact exactly as received.
    const std::optional<std::string>& unique() const { return unique_; }

    // Filled in after parsing, for example with permission bits merged from a
    // LIST reply into MLSD entries of the same identity.

    // The raw name bytes; absent when they equal the UTF-8 bytes of the name.
    std::optional<Bytes> wireName;
    std::optional<std::int64_t> mode;
    std::optional<std::string> listingOwner;
    std::optional<std::string> listingGroup;
    // True for an entry from a name-only listing without facts.
    std::optional<bool> namesOnly;
    // A modification time read from a LIST line, and whether it had a time of day.
    std::optional<Date> legacyModifiedDate;
    std::optional<bool> legacyModifiedHasTime;
    // True when the listing line allowed more than one reading of the name
    // (a link line with several " -> " and no telling size): the entry is
    // shown, but nothing may act on a name that may not be the server's.
    std::optional<bool> uncertainName;

    // Standard Base64 of the raw name bytes: the row identity of a server item.
    std::string id() const;

    // The entry's path in its folder, for acting on it; unsafeName when the
    // name is uncertain.
    RemotePath pathIn(const RemotePath& folder) const;

    // The moment and resolution (seconds) of the MLSD time; absent without a
    // valid one. Never falls back to the LIST date.
    std::optional<Date> modifiedDate() const;
    std::optional<double> modifiedPrecision() const;
    // The date to show and compare: the MLSD time, else the LIST date.
    std::optional<Date> displayModifiedDate() const;

    // Equal entries that would also show identically.
    bool hasSamePresentation(const RemoteEntry& other) const;

    // Same identity, kind, size, modification text and unique fact; the other
    // fields do not count.
    friend bool operator==(const RemoteEntry& a, const RemoteEntry& b);

private:
    std::string name_;
    EntryKind kind_;
    std::optional<std::int64_t> size_;
    std::optional<std::string> modified_;
    std::optional<std::string> unique_;
};

} // namespace tervalane

// The JSON form: keys are the field names in field order, absent fields are
// omitted. Decoding needs "name" and "kind"; other keys may be missing or null,
// unknown keys are ignored, and a value of the wrong type fails.
template <> struct nlohmann::adl_serializer<tervalane::RemoteEntry> {
    template <typename Json> static void to_json(Json& json, const tervalane::RemoteEntry& entry) {
        json = Json::object();
        json["name"] = entry.name();
        json["kind"] = entry.kind();
        put(json, "size", entry.size());
        put(json, "modified", entry.modified());
        put(json, "unique", entry.unique());
        if (entry.wireName)
            json["wireName"] = tervalane::base64::encode(*entry.wireName);
        put(json, "mode", entry.mode);
        put(json, "listingOwner", entry.listingOwner);
        put(json, "listingGroup", entry.listingGroup);
        put(json, "namesOnly", entry.namesOnly);
        put(json, "legacyModifiedDate", entry.legacyModifiedDate);
        put(json, "legacyModifiedHasTime", entry.legacyModifiedHasTime);
        put(json, "uncertainName", entry.uncertainName);
    }

    template <typename Json> static tervalane::RemoteEntry from_json(const Json& json) {
        namespace coding = tervalane::json;
        const Json* kind = coding::member(json, "kind");
        if (!kind)
            coding::fail("kind", "an entry kind");
        tervalane::RemoteEntry entry(
            coding::requiredString(json, "name"), kind->template get<tervalane::EntryKind>(),
            coding::optionalInt64(json, "size"), coding::optionalString(json, "modified"),
            coding::optionalString(json, "unique"));
        entry.wireName = coding::optionalBytes(json, "wireName");
        entry.mode = coding::optionalInt64(json, "mode");
        entry.listingOwner = coding::optionalString(json, "listingOwner");
        entry.listingGroup = coding::optionalString(json, "listingGroup");
        entry.namesOnly = coding::optionalBool(json, "namesOnly");
        entry.legacyModifiedDate = coding::optionalDate(json, "legacyModifiedDate");
        entry.legacyModifiedHasTime = coding::optionalBool(json, "legacyModifiedHasTime");
        entry.uncertainName = coding::optionalBool(json, "uncertainName");
        return entry;
    }

private:
    template <typename Json, typename Value>
    static void put(Json& json, const char* key, const std::optional<Value>& value) {
        if (value)
            json[key] = *value;
    }
};
