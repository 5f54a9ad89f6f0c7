/*
 * Reads, converts and changes settings held either in a property-list domain or in a dictionary in
 * memory. The typed getters take their value from lookup() and then convert it. set(),
 * setValues(), importSettings() and resetSettings() all end in applyValues(), the one place that
 * writes, checks and rolls back. Whether memory_ holds a dictionary selects the store at each
 * access; domain_ is opened only when there is none, so memory_ must be tested before domain_ is
 * used.
 */
#include "kit/HalvexPreferences.h"

#include "kit/HalvexDiagnostics.h"
#include "kit/HalvexError.h"
#include "platform/PropertyListXML.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <stdlib.h>

namespace halvex {

using tervalane::platform::PropertyListError;

namespace {

constexpr std::size_t longestKey = 1024;
// Keys with this prefix can still be changed through set() and applyValues(); only export, import
// and reset refuse them.
constexpr std::string_view protectedPrefix = "Halvex.Activity.";

const char* const unverifiedChange =
    "A preference change could not be verified; its previous values were restored where possible.";
const char* const protectedSelection = "This selection contains protected settings.";
const char* const unsupportedKeys = "This settings file contains unsupported keys.";

// The number a value stands for: integers, reals and Booleans are numbers.
std::optional<double> numberOf(const HalvexPreferenceValue& value) {
    if (const auto* integer = value.integer())
        return static_cast<double>(*integer);
    if (const auto* real = value.real())
        return *real;
    if (const auto* boolean = value.boolean())
        return *boolean ? 1.0 : 0.0;
    return std::nullopt;
}

// The standard floating-point parser, independent of the user's locale: the
// whole text, decimal or hexadecimal, no surrounding blanks.
std::optional<double> parseDouble(const std::string& text) {
    // Made once and kept for the life of the process. With the user's locale, "1.5" could fail
    // where the decimal sign is a comma.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l skips leading blanks by itself, so they are refused beforehand. Empty text must go
    // too: nothing would be consumed, the end test would hold, and it would read as 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, c);
    // "12px" stops after "12" and gives nothing; so does text with a NUL or a blank after the
    // number.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

// The rule of doubleValue(): nothing when no conversion applies.
std::optional<double> doubleOf(const std::optional<HalvexPreferenceValue>& value) {
    if (!value)
        return std::nullopt;
    std::optional<double> number = value->text() ? parseDouble(*value->text()) : numberOf(*value);
    // The parser accepts "inf" and "nan" and turns "1e400" into infinity; none of these leaves
    // here as a number.
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// Two absent values count as the same, which is how applyValues() confirms that a key was removed.
bool sameValue(const std::optional<HalvexPreferenceValue>& a,
               const std::optional<HalvexPreferenceValue>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// A value is storable when the domain's file format can hold it under its key.
bool isStorable(const std::string& key, const HalvexPreferenceValue& value) {
    // The writer is run only to see whether it throws; its output is dropped.
    try {
        tervalane::platform::writeXMLPropertyList(HalvexPreferenceDictionary{{key, value}});
        return true;
    } catch (const PropertyListError&) {
        return false;
    }
}

} // namespace

HalvexPreferences::HalvexPreferences(std::string bundleIdentifier)
    : bundleIdentifier_(std::move(bundleIdentifier)),
      domain_(tervalane::platform::PreferenceDomain::open(bundleIdentifier_)) {}

HalvexPreferences::HalvexPreferences(std::string bundleIdentifier,
                                     HalvexPreferenceDictionary inMemory)
    : bundleIdentifier_(std::move(bundleIdentifier)), memory_(std::move(inMemory)) {}

bool HalvexPreferences::isInMemory() {
    std::lock_guard guard(lock_);
    return memory_.has_value();
}

void HalvexPreferences::registerDefaults(const HalvexPreferenceDictionary& defaults) {
    std::lock_guard guard(lock_);
    for (const auto& [key, value] : defaults)
        defaults_.insert_or_assign(key, value);
}

std::optional<HalvexPreferenceValue> HalvexPreferences::object(const std::string& key) {
    // applyValues() and lookup() call this with the lock already held, so the mutex has to be
    // recursive.
    std::lock_guard guard(lock_);
    if (!memory_)
        return domain_->value(key);
    auto found = memory_->find(key);
    return found == memory_->end() ? std::nullopt
                                   : std::optional<HalvexPreferenceValue>(found->second);
}

std::optional<HalvexPreferenceValue> HalvexPreferences::lookup(const std::string& key) {
    // Held over both searches, so no other thread can change this instance between the look at the
    // store and the look at the defaults.
    std::lock_guard guard(lock_);
    if (auto stored = object(key))
        return stored;
    auto found = defaults_.find(key);
    return found == defaults_.end() ? std::nullopt
                                    : std::optional<HalvexPreferenceValue>(found->second);
}

bool HalvexPreferences::boolValue(const std::string& key, bool fallback) {
    auto value = lookup(key);
    if (!value)
        return fallback;
    // Any number other than 0 is true, 0.5 included. Text is matched against fixed words instead,
    // so "2" or "on" gives the fallback.
    if (auto number = numberOf(*value))
        return *number != 0;
    if (const auto* text = value->text()) {
        std::string lower;
        for (char c : *text)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "true" || lower == "yes" || lower == "1")
            return true;
        if (lower == "false" || lower == "no" || lower == "0")
            return false;
    }
    return fallback;
}

std::string HalvexPreferences::string(const std::string& key, const std::string& fallback) {
    auto value = lookup(key);
    if (!value)
        return fallback;
    if (const auto* text = value->text())
        return *text;
    if (const auto* integer = value->integer())
        return std::to_string(*integer);
    if (const auto* boolean = value->boolean())
        return *boolean ? "1" : "0";
    if (const auto* real = value->real()) {
        // The platform's text of a number: up to 16 significant digits.
        char text[40];
        // 2.0 becomes "2" and 0.1 becomes "0.1". The longest result, with sign, point and
        // exponent, stays well below 40 characters.
        std::snprintf(text, sizeof text, "%.16g", *real);
        return text;
    }
    return fallback;
}

double HalvexPreferences::doubleValue(const std::string& key, double fallback) {
    return doubleOf(lookup(key)).value_or(fallback);
}

std::int64_t HalvexPreferences::integer(const std::string& key, std::int64_t fallback) {
    auto value = lookup(key);
    // A stored integer reads exactly; going through a double would change
    // integers beyond 2^53.
    if (value && value->integer())
        return *value->integer();
    auto number = doubleOf(value);
    if (!number)
        return fallback;
    // Cuts toward zero: 42.9 gives 42 and -3.7 gives -3.
    double whole = std::trunc(*number);
    // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because the
    // largest integer is 2^63 - 1, and casting a double outside the range is undefined.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return fallback;
    return static_cast<std::int64_t>(whole);
}

std::optional<HalvexPreferenceDictionary> HalvexPreferences::dictionary(const std::string& key) {
    auto value = lookup(key);
    // No conversion is tried: a value of another type reads as absent.
    if (!value || !value->dictionary())
        return std::nullopt;
    return *value->dictionary();
}

std::optional<std::vector<std::uint8_t>> HalvexPreferences::data(const std::string& key) {
    auto value = lookup(key);
    if (!value || !value->data())
        return std::nullopt;
    return value->data()->bytes;
}

bool HalvexPreferences::set(const std::string& key, std::optional<HalvexPreferenceValue> value) {
    return applyValues({{key, std::move(value)}});
}

// The entries travel as one change, so one unacceptable entry makes the whole call fail.
bool HalvexPreferences::setValues(const HalvexPreferenceDictionary& values) {
    HalvexPreferenceChanges changes;
    for (const auto& [key, value] : values)
        changes.emplace(key, value);
    return applyValues(changes);
}

// The caller holds lock_ and flushes afterwards. An entry without a value removes its key, which
// is also how a rollback deletes a key that did not exist before.
void HalvexPreferences::write(const HalvexPreferenceChanges& changes) {
    for (const auto& [key, value] : changes) {
        if (memory_ && value)
            memory_->insert_or_assign(key, *value);
        else if (memory_)
            memory_->erase(key);
        else if (value)
            domain_->set(key, *value);
        else
            domain_->remove(key);
    }
}

bool HalvexPreferences::flush() {
    // The order matters: in memory mode domain_ is null and must not be reached.
    return memory_ || domain_->synchronize();
}

bool HalvexPreferences::applyValues(const HalvexPreferenceChanges& changes) {
    std::lock_guard guard(lock_);
    // The whole change is checked before anything is written, so one bad key or value refuses it
    // with the store untouched and no diagnostic recorded.
    HalvexPreferenceChanges normalized;
    for (const auto& [key, value] : changes) {
        // Empty text is turned into a removal here, so that the later read-back expects no value
        // rather than an empty one.
        bool removal = !value || (value->text() && value->text()->empty());
        if (key.empty() || key.size() > longestKey || (!removal && !isStorable(key, *value)))
            return false;
        normalized.emplace(key, removal ? std::nullopt : value);
    }
    // With a=1 stored, the change a=1, b=2 leaves only b in remaining, and previous notes b as
    // absent. Both maps have the same keys, so previous undoes exactly what is about to be
    // written.
    HalvexPreferenceChanges remaining, previous;
    for (auto& [key, value] : normalized) {
        auto stored = object(key);
        if (sameValue(stored, value))
            continue;
        previous.emplace(key, std::move(stored));
        remaining.emplace(key, std::move(value));
    }
    // A change that alters nothing succeeds without a write or a flush.
    if (remaining.empty())
        return true;

    bool verified = false;
    // An exception, a failed flush and a differing read-back all leave verified false and lead to
    // the rollback. If write() throws halfway, previous still covers the keys already written.
    try {
        write(remaining);
        verified = flush();
        for (auto entry = remaining.begin(); verified && entry != remaining.end(); ++entry)
            verified = sameValue(object(entry->first), entry->second);
    } catch (const PropertyListError&) {
    }
    if (verified)
        return true;
    // The rollback is a single attempt: its flush result is not looked at, and the caller gets
    // false either way.
    try {
        write(previous);
        flush();
    } catch (const PropertyListError&) {
    }
    HalvexDiagnostics::shared().record(unverifiedChange);
    return false;
}

bool HalvexPreferences::synchronize() {
    std::lock_guard guard(lock_);
    return flush();
}

HalvexPreferenceDictionary HalvexPreferences::storedValues(const std::vector<std::string>& keys) {
    std::lock_guard guard(lock_);
    // Damaged storage is reported as an error, so that the caller does not mistake it for settings
    // that were never saved.
    if (!memory_ && domain_->isDamaged())
        throw HalvexError::storage("The saved privacy settings could not be read.");
    HalvexPreferenceDictionary all = memory_ ? *memory_ : domain_->values();
    HalvexPreferenceDictionary found;
    for (const auto& key : keys)
        if (auto entry = all.find(key); entry != all.end())
            found.insert_or_assign(key, entry->second);
    return found;
}

// One protected key refuses the whole selection; an empty selection passes.
bool HalvexPreferences::allowsSettingsTransfer(const std::set<std::string>& keys) {
    for (const auto& key : keys)
        if (key.starts_with(protectedPrefix))
            return false;
    return true;
}

std::string HalvexPreferences::exportSettings(const std::set<std::string>& keys) {
    if (!allowsSettingsTransfer(keys))
        throw HalvexError::invalid(protectedSelection);
    HalvexPreferenceDictionary selection;
    // Keys without a stored value are left out; registered defaults are not exported in their
    // place.
    for (const auto& key : keys)
        if (auto value = object(key))
            selection.emplace(key, std::move(*value));
    return tervalane::platform::writeXMLPropertyList(selection);
}

void HalvexPreferences::importSettings(std::string_view bytes,
                                       const std::set<std::string>& allowedKeys) {
    // Tested before parsing, so an oversized input costs no parsing. Exactly 2,000,000 bytes still
    // pass.
    if (bytes.size() > largestImport)
        throw HalvexError::invalid(unsupportedKeys);
    HalvexPreferenceValue top = tervalane::platform::readPropertyList(bytes);
    // Points into top, which must therefore outlive the loop below.
    const HalvexPreferenceDictionary* settings = top.dictionary();
    if (!settings)
        throw HalvexError::invalid(unsupportedKeys);
    std::set<std::string> keys;
    HalvexPreferenceChanges changes;
    // Only collects: a key outside allowedKeys stops the import before any setting has changed.
    for (const auto& [key, value] : *settings) {
        if (!allowedKeys.count(key))
            throw HalvexError::invalid(unsupportedKeys);
        keys.insert(key);
        changes.emplace(key, value);
    }
    // Listing a protected key in allowedKeys does not open it to import.
    if (!allowsSettingsTransfer(keys))
        throw HalvexError::invalid(unsupportedKeys);
    if (!applyValues(changes))
        throw HalvexError::storage(
            "The settings could not be saved. Their previous values were restored where possible.");
}

void HalvexPreferences::resetSettings(const std::set<std::string>& keys) {
    if (!allowsSettingsTransfer(keys))
        throw HalvexError::invalid(protectedSelection);
    HalvexPreferenceChanges removals;
    // Keys with nothing stored are dropped by applyValues(), so resetting twice succeeds.
    for (const auto& key : keys)
        removals.emplace(key, std::nullopt);
    if (!applyValues(removals))
        throw HalvexError::storage(
            "The settings could not be reset. Their previous values were restored where possible.");
}

} // namespace halvex
