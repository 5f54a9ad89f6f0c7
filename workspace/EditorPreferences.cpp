/*
 * Decides what counts as a valid editor setting and converts settings to and from JSON. Typed
 * extensions, stored rules and the endings of file names all go through normalizedExtension(), so
 * they are compared in one form. Decoding looks only at the shape of the JSON; limits, version and
 * duplicates are left to validate(), which has to run before decoded settings are relied on.
 * Problems are thrown as an EditorPreferencesFailure, whose kind selects the text shown to the
 * user.
 */
#include "workspace/EditorPreferences.h"

#include "platform/Base64.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace tervalane {
namespace {

using Failure = EditorPreferencesFailure;

constexpr std::size_t maximumExtensionBytes = 64;
constexpr std::size_t maximumTextBytes = 1024;
constexpr std::size_t maximumBookmarkBytes = 65536;

bool isControlClass(char32_t scalar) {
    return unicode::isControl(scalar) || unicode::isFormat(scalar);
}

// The limit counts UTF-8 bytes, not characters: 1,024 bytes hold only 512 two-byte letters. Size
// is tested first, so over-long text is never decoded, and text that does not decode as UTF-8 is
// refused.
bool isSizedText(const std::string& text, std::size_t maximum) {
    if (text.empty() || text.size() > maximum)
        return false;
    auto scalars = unicode::decodeUtf8(text);
    return scalars && std::none_of(scalars->begin(), scalars->end(), isControlClass);
}

std::string_view trimmedText(std::string_view text) {
    return unicode::trimmed(text);
}

// Canonically composed texts compared scalar by scalar: byte order of NFC
// UTF-8 is the same order.
bool extensionLess(const EditorRule& a, const EditorRule& b) {
    return unicode::nfc(a.fileExtension) < unicode::nfc(b.fileExtension);
}

nlohmann::json applicationJson(const EditorApplication& application) {
    return {{"bookmark", base64::encode(application.bookmark)},
            {"bundleIdentifier", application.bundleIdentifier},
            {"displayName", application.displayName}};
}

// Looks the key up with find() because operator[] on a const nlohmann::json object is undefined
// for an absent key; here absence becomes unreadable.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        throw Failure(Failure::Case::unreadable);
    return *found;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_string())
        throw Failure(Failure::Case::unreadable);
    return value.get<std::string>();
}

// Checks shape only: an empty name or an over-long reference passes here and is refused later by
// EditorApplication::validate(). Additional members are ignored.
EditorApplication applicationFrom(const nlohmann::json& object) {
    if (!object.is_object())
        throw Failure(Failure::Case::unreadable);
    auto bookmark = base64::decode(stringMember(object, "bookmark"));
    if (!bookmark)
        throw Failure(Failure::Case::unreadable);
    return {stringMember(object, "bundleIdentifier"), stringMember(object, "displayName"),
            std::move(*bookmark)};
}

} // namespace

// The switch has no default label, so a compiler can warn when a new Case lacks a text. The empty
// return below it is reached only by a value outside the enumeration.
std::string EditorPreferencesFailure::description() const {
    switch (kind_) {
    case Case::invalidExtension:
        return "Enter one file extension, such as txt or html, without spaces or a filename.";
    case Case::duplicateExtension:
        return "A rule for this extension already exists. Select it and choose Change Editor.";
    case Case::tooManyRules:
        return "You can save up to 256 file-extension rules. Remove an unused rule before adding "
               "another.";
    case Case::invalidApplication:
        return "The selected application could not be saved as an editor. Choose an application "
               "and try again.";
    case Case::unreadable:
        return "The saved editor settings could not be read. They have been kept. Try again, or "
               "reset editor settings to choose your editors again.";
    case Case::unsupportedVersion:
        return "These editor settings were saved by a newer version of Tervalane. They have been "
               "kept. Use that version or reset only the editor settings.";
    case Case::changed:
        return "The editor settings changed while this choice was open. Review the current "
               "settings and try again.";
    case Case::writeFailed:
        return "The editor settings could not be saved. Their previous accepted values are still "
               "shown. Try again after checking this computer\u2019s storage.";
    case Case::applicationUnavailable:
        return "The saved editor is unavailable or has changed. Choose an application with Edit "
               "With or Open With, or update Settings > Editors.";
    }
    return {};
}

// A literal outlives the call, whereas a pointer into the temporary string from description()
// would dangle.
const char* EditorPreferencesFailure::what() const noexcept {
    return "editor preferences failure";
}

void EditorApplication::validate() const {
    if (!isSizedText(bundleIdentifier, maximumTextBytes) ||
        !isSizedText(displayName, maximumTextBytes) || bookmark.empty() ||
        bookmark.size() > maximumBookmarkBytes)
        throw Failure(Failure::Case::invalidApplication);
}

std::string EditorPreferences::normalizedExtension(const std::string& typed) {
    // Trimming comes before the dot is dropped, so " .TXT " becomes "txt". Only one dot goes:
    // "..txt" leaves ".txt", which the loop below refuses, as it does "tar.gz".
    std::string_view text = trimmedText(typed);
    if (text.starts_with('.'))
        text.remove_prefix(1);
    std::string lowered = unicode::lowercased(text);
    auto scalars = unicode::decodeUtf8(lowered);
    // Size is measured after lower-casing, which can change the number of bytes, so the limit
    // holds for the text that is stored.
    if (!scalars || lowered.empty() || lowered.size() > maximumExtensionBytes)
        throw Failure(Failure::Case::invalidExtension);
    for (char32_t scalar : *scalars)
        if (scalar == '.' || scalar == '/' || scalar == '\\' || unicode::isWhiteSpace(scalar) ||
            isControlClass(scalar))
            throw Failure(Failure::Case::invalidExtension);
    return lowered;
}

std::optional<EditorApplication>
EditorPreferences::preferredEditor(const std::string& fileName) const {
    // Only the last dot counts: "notes.tar.gz" is looked up as "gz". A name whose only dot comes
    // first, such as ".profile", has no extension here and gets the default editor.
    size_t dot = fileName.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        std::string lowered = unicode::lowercased(std::string_view(fileName).substr(dot + 1));
        // An ending that cannot be an extension is no error when opening a file. "name." yields an
        // empty ending, normalizedExtension() throws, and the default editor is used.
        try {
            std::string extension = normalizedExtension(lowered);
            // normalizedExtension() forgives white space that belongs to a real file name. For
            // "a.txt " the ending "txt " normalizes to "txt", which differs, so the txt rule is
            // not applied.
            if (extension == lowered)
                for (const EditorRule& rule : rules)
                    if (unicode::canonicallyEquivalent(rule.fileExtension, extension))
                        return rule.application;
        } catch (const Failure&) {
        }
    }
    return defaultEditor;
}

void EditorPreferences::addRule(const std::string& typedExtension,
                                const EditorApplication& application) {
    std::string extension = normalizedExtension(typedExtension);
    // Duplicates are tested before the count, so with 256 rules saved, adding an extension that
    // exists reports the duplicate rather than the full list.
    for (const EditorRule& rule : rules)
        if (unicode::canonicallyEquivalent(rule.fileExtension, extension))
            throw Failure(Failure::Case::duplicateExtension);
    if (rules.size() >= maximumRules)
        throw Failure(Failure::Case::tooManyRules);
    // This is the last check that can refuse the rule, and it precedes push_back, so a refused
    // application leaves the rules as they were.
    application.validate();
    rules.push_back({extension, application});
    // The whole list is sorted, not just the new rule placed, because decoded rules may arrive in
    // any order.
    std::stable_sort(rules.begin(), rules.end(), extensionLess);
}

void EditorPreferences::validate() const {
    if (version != 1)
        throw Failure(Failure::Case::unsupportedVersion);
    if (rules.size() > maximumRules)
        throw Failure(Failure::Case::tooManyRules);
    if (defaultEditor)
        defaultEditor->validate();
    std::set<std::string> seen;
    for (const EditorRule& rule : rules) {
        std::string extension = normalizedExtension(rule.fileExtension);
        // A stored extension has to be in normal form already: ".TXT" normalizes to "txt" and is
        // refused. The set holds NFC text, so a composed and a decomposed "é" count as the same
        // extension and the second one fails.
        if (!unicode::canonicallyEquivalent(extension, rule.fileExtension) ||
            !seen.insert(unicode::nfc(extension)).second)
            throw Failure(Failure::Case::unreadable);
        rule.application.validate();
    }
}

std::string encodeEditorPreferences(const EditorPreferences& preferences) {
    nlohmann::json rules = nlohmann::json::array();
    for (const EditorRule& rule : preferences.rules)
        rules.push_back({{"application", applicationJson(rule.application)},
                         {"fileExtension", rule.fileExtension}});
    // nlohmann::json keeps object keys sorted at every level.
    nlohmann::json object = {{"rules", std::move(rules)}, {"version", preferences.version}};
    // With no default editor the key is left out instead of being written as null; decoding
    // accepts both.
    if (preferences.defaultEditor)
        object["defaultEditor"] = applicationJson(*preferences.defaultEditor);
    return object.dump();
}

EditorPreferences decodeEditorPreferences(std::string_view json) {
    // With exceptions turned off, malformed text gives a discarded value. That is not an object,
    // so the next test reports it as unreadable.
    nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object())
        throw Failure(Failure::Case::unreadable);
    const nlohmann::json& version = member(object, "version");
    // A version written as 1.0 is a floating-point number in JSON terms and is refused, as is the
    // string "1".
    if (!version.is_number_integer())
        throw Failure(Failure::Case::unreadable);
    EditorPreferences preferences;
    preferences.version = version.get<std::int64_t>();
    if (auto found = object.find("defaultEditor"); found != object.end() && !found->is_null())
        preferences.defaultEditor = applicationFrom(*found);
    const nlohmann::json& rules = member(object, "rules");
    if (!rules.is_array())
        throw Failure(Failure::Case::unreadable);
    for (const nlohmann::json& rule : rules) {
        if (!rule.is_object())
            throw Failure(Failure::Case::unreadable);
        preferences.rules.push_back(
            {stringMember(rule, "fileExtension"), applicationFrom(member(rule, "application"))});
    }
    return preferences;
}

} // namespace tervalane
