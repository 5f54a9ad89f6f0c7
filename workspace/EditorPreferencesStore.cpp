/*
 * Moves editor preferences between the user defaults and memory. Each Snapshot carries the exact
 * bytes it stands for, and save() hands them back as the expected value, so a write based on
 * outdated settings is refused as changed. What save() writes stays within the rules and size that
 * decode() accepts.
 */
#include "workspace/EditorPreferencesStore.h"

#include <nlohmann/json.hpp>

namespace tervalane {
namespace {

using Failure = EditorPreferencesFailure;
using Value = EditorPreferencesDefaults::Value;
using Replacement = EditorPreferencesDefaults::Replacement;

std::optional<Value> dataValue(const std::optional<Bytes>& data) {
    if (!data)
        return std::nullopt;
    return Value(platform::PropertyListData{*data});
}

void check(Replacement replacement) {
    if (replacement == Replacement::changed)
        throw Failure(Failure::Case::changed);
    if (replacement == Replacement::failed)
        throw Failure(Failure::Case::writeFailed);
}

} // namespace

EditorPreferencesStore::Snapshot
EditorPreferencesStore::decode(const std::optional<Value>& stored) const {
    // A key that holds nothing is a normal first state: it gives version 1, no default editor, no
    // rules and no data.
    if (!stored)
        return {};
    const platform::PropertyListData* data = stored->data();
    if (!data || data->bytes.size() > largestValue)
        throw Failure(Failure::Case::unreadable);
    std::string_view text = textView(data->bytes);
    // The version alone first, so a newer format is reported as such
    // whatever else it holds.
    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object())
        throw Failure(Failure::Case::unreadable);
    auto version = object.find("version");
    if (version == object.end() || !version->is_number_integer())
        throw Failure(Failure::Case::unreadable);
    // Non-negative integers parse as unsigned, so -1 fails the first test and 0 or 2 the second,
    // without a signed conversion.
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() != 1)
        throw Failure(Failure::Case::unsupportedVersion);
    EditorPreferences preferences = decodeEditorPreferences(text);
    // The specific kinds describe a user's edit, so a rule broken by stored data is reported as
    // unreadable instead.
    try {
        preferences.validate();
    } catch (const Failure&) {
        throw Failure(Failure::Case::unreadable);
    }
    return {std::move(preferences), data->bytes};
}

EditorPreferencesStore::Snapshot EditorPreferencesStore::save(const EditorPreferences& preferences,
                                                              const Snapshot& replacing) const {
    preferences.validate();
    Bytes encoded = bytesOf(encodeEditorPreferences(preferences));
    // The rule limit alone does not bound the size: a reference of 65,536 bytes takes 87,384 in
    // Base64, so 24 such rules already pass 2,097,152.
    if (encoded.size() > largestValue)
        throw Failure(Failure::Case::tooManyRules);
    check(defaults_->replace(key, dataValue(replacing.data), dataValue(encoded)));
    return {preferences, std::move(encoded)};
}

EditorPreferencesStore::Snapshot
EditorPreferencesStore::reset(const std::optional<Value>& replacing) const {
    check(defaults_->replace(key, replacing, std::nullopt));
    return {};
}

} // namespace tervalane
