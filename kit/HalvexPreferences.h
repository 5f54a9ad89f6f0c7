#pragma once

#include "platform/PreferenceDomain.h"
#include "platform/PropertyList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

using HalvexPreferenceValue = tervalane::platform::PropertyListValue;
using HalvexPreferenceDictionary = tervalane::platform::PropertyListDictionary;
// A change: a value to store, or nothing to remove the key.
using HalvexPreferenceChanges = std::map<std::string, std::optional<HalvexPreferenceValue>>;

// The kit's typed store of settings on the shared preference domain. Reads
// convert by fixed rules and fall back to registered defaults; every write is
// one verified change: written, flushed, read back and compared, and put back
// as it was on any difference.
//
// Any thread may use it; one recursive lock serialises every operation of an
// instance, held for the whole write, flush, verify and roll-back sequence.
// Other writers of the domain are not excluded: one that changes a written key
// before the read-back makes the write fail and roll back.
class HalvexPreferences {
public:
    static constexpr std::size_t largestImport = 2'000'000;

    // On the shared domain of this identifier (PreferenceDomain::open).
    explicit HalvexPreferences(std::string bundleIdentifier);
    // Memory mode: works on this dictionary only and never touches the disk.
    HalvexPreferences(std::string bundleIdentifier, HalvexPreferenceDictionary inMemory);

    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // Made in memory mode: nothing it holds reaches the disk.
    bool isInMemory();

    // Merges the entries into the registered defaults, replacing same keys.
    // Defaults live only in this instance and are never stored.
    void registerDefaults(const HalvexPreferenceDictionary& defaults);

    // The stored value; registered defaults are not consulted.
    std::optional<HalvexPreferenceValue> object(const std::string& key);

    // The stored value, else the registered default, converted; the fallback
    // when neither exists or no conversion applies.
    bool boolValue(const std::string& key, bool fallback);
    std::string string(const std::string& key, const std::string& fallback);
    double doubleValue(const std::string& key, double fallback);
    std::int64_t integer(const std::string& key, std::int64_t fallback);
    std::optional<HalvexPreferenceDictionary> dictionary(const std::string& key);
    std::optional<std::vector<std::uint8_t>> data(const std::string& key);

    // Each returns true when the whole change was written and verified. An
    // empty text removes its key.
    bool set(const std::string& key, std::optional<HalvexPreferenceValue> value);
    bool setValues(const HalvexPreferenceDictionary& values);
    bool applyValues(const HalvexPreferenceChanges& changes);

    // True when the domain was flushed; always true in memory mode.
    bool synchronize();

    // The stored values of those keys that have one; throws HalvexError
    // (storage) when the stored settings cannot be read.
    HalvexPreferenceDictionary storedValues(const std::vector<std::string>& keys);

    // The stored values of the selection as an XML property list. Throws
    // HalvexError (invalid) for a protected selection.
    std::string exportSettings(const std::set<std::string>& keys);
    // Writes a settings file (XML or binary property list) naming only allowed
    // keys, as one verified change. Throws HalvexError, or PropertyListError
    // for bytes that are no property list.
    void importSettings(std::string_view bytes, const std::set<std::string>& allowedKeys);
    // Removes the selection so that defaults apply again. Throws HalvexError.
    void resetSettings(const std::set<std::string>& keys);

private:
    static bool allowsSettingsTransfer(const std::set<std::string>& keys);

    // The stored value, else the registered default.
    std::optional<HalvexPreferenceValue> lookup(const std::string& key);
    void write(const HalvexPreferenceChanges& changes);
    bool flush();

    std::string bundleIdentifier_;
    HalvexPreferenceDictionary defaults_;
    std::optional<HalvexPreferenceDictionary> memory_;
    std::shared_ptr<tervalane::platform::PreferenceDomain> domain_;
    std::recursive_mutex lock_;
};

} // namespace halvex
