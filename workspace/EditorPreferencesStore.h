#pragma once

#include "platform/PreferenceDomain.h"
#include "workspace/EditorPreferences.h"

#include <memory>
#include <optional>

namespace tervalane {

// How the store reaches the user defaults. replace() is one compare-and-swap
// under the defaults' own lock, with the value read back before the lock is
// released, so a writer in another process cannot land between the steps.
class EditorPreferencesDefaults {
public:
    using Value = platform::PropertyListValue;
    using Replacement = platform::PreferenceDomain::Replacement;

    virtual ~EditorPreferencesDefaults() = default;
    virtual std::optional<Value> object(const std::string& key) = 0;
    virtual Replacement replace(const std::string& key, const std::optional<Value>& expected,
                                std::optional<Value> replacement) = 0;
};

// The shared preference domain as the store's defaults.
class PreferenceDomainEditorDefaults final : public EditorPreferencesDefaults {
public:
    explicit PreferenceDomainEditorDefaults(std::shared_ptr<platform::PreferenceDomain> domain)
        : domain_(std::move(domain)) {}
    std::optional<Value> object(const std::string& key) override { return domain_->value(key); }
    Replacement replace(const std::string& key, const std::optional<Value>& expected,
                        std::optional<Value> replacement) override {
        return domain_->replace(key, expected, std::move(replacement));
    }

private:
    std::shared_ptr<platform::PreferenceDomain> domain_;
};

// Reads, writes and removes the external-editor preferences stored as data
// under one key. Copies share one defaults object.
class EditorPreferencesStore {
public:
    static constexpr const char* key = "TervalaneExternalEditors";
    static constexpr std::size_t largestValue = 2097152;

    struct Snapshot {
        EditorPreferences preferences;
        // The exact bytes stored when the snapshot was taken; nothing when
        // the key held nothing.
        std::optional<Bytes> data;
    };

    explicit EditorPreferencesStore(std::shared_ptr<EditorPreferencesDefaults> defaults)
        : defaults_(std::move(defaults)) {}

    EditorPreferencesDefaults& defaults() const { return *defaults_; }

    // Throws unreadable or unsupportedVersion; never writes, so a value that
    // cannot be read stays stored until the user resets it.
    Snapshot decode(const std::optional<EditorPreferencesDefaults::Value>& stored) const;

    // Writes only while the stored value is still the snapshot's; throws the
    // validation failures, tooManyRules when the encoding passes 2 MiB,
    // changed or writeFailed.
    Snapshot save(const EditorPreferences& preferences, const Snapshot& replacing) const;

    // Removes the value only while it is still the one given; throws changed
    // or writeFailed.
    Snapshot reset(const std::optional<EditorPreferencesDefaults::Value>& replacing) const;

private:
    std::shared_ptr<EditorPreferencesDefaults> defaults_;
};

} // namespace tervalane
