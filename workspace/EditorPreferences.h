#pragma once

#include "platform/Bytes.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class EditorPreferencesFailure : public std::exception {
public:
    enum class Case {
        invalidExtension,
        duplicateExtension,
        tooManyRules,
        invalidApplication,
        unreadable,
        unsupportedVersion,
        changed,
        writeFailed,
        applicationUnavailable,
    };

    explicit EditorPreferencesFailure(Case kind) : kind_(kind) {}
    Case kind() const { return kind_; }
    // The text shown to the user unchanged.
    std::string description() const;
    const char* what() const noexcept override;

    friend bool operator==(const EditorPreferencesFailure& a, const EditorPreferencesFailure& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
};

// One chosen editor: its desktop-file ID, the name shown and our reference to
// its desktop entry.
struct EditorApplication {
    std::string bundleIdentifier;
    std::string displayName;
    Bytes bookmark;

    // Throws invalidApplication unless the ID and the name are 1 to 1,024
    // bytes without control or format characters and the reference is 1 to
    // 65,536 bytes.
    void validate() const;
    friend bool operator==(const EditorApplication&, const EditorApplication&) = default;
};

struct EditorRule {
    std::string fileExtension;
    EditorApplication application;
    friend bool operator==(const EditorRule&, const EditorRule&) = default;
};

struct EditorPreferences {
    static constexpr std::size_t maximumRules = 256;

    std::int64_t version = 1;
    std::optional<EditorApplication> defaultEditor;
    std::vector<EditorRule> rules;

    // Trimmed, one leading dot dropped, lower-cased; throws invalidExtension
    // for an empty or over-64-byte result or one holding ".", "/", "\",
    // white space or a control or format character.
    static std::string normalizedExtension(const std::string& typed);

    // The rule's editor for the name's final extension, else the default
    // editor; nothing means the user is asked.
    std::optional<EditorApplication> preferredEditor(const std::string& fileName) const;

    // Adds the rule keeping the rules in ascending order of extension; throws
    // invalidExtension, duplicateExtension, tooManyRules or invalidApplication
    // and then changes nothing.
    void addRule(const std::string& typedExtension, const EditorApplication& application);

    // Throws the first problem found; rules in any order pass.
    void validate() const;

    friend bool operator==(const EditorPreferences&, const EditorPreferences&) = default;
};

// The stored form: compact JSON with sorted keys and Base64 references.
std::string encodeEditorPreferences(const EditorPreferences& preferences);
// Checks only the presence and the JSON types of the members; throws
// unreadable.
EditorPreferences decodeEditorPreferences(std::string_view json);

} // namespace tervalane
