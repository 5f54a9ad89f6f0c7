#pragma once

#include "platform/Uuid.h"
#include "workspace/EditorApplicationAccess.h"
#include "workspace/EditorPreferencesStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

namespace tervalane {

// The one main-thread model of the external-editor settings. It shows what
// it last accepted from the store and changes it only by writes conditional
// on the stored value still being the one it read.
class EditorPreferencesModel final : public QObject {
    Q_OBJECT

public:
    // Reads at once.
    explicit EditorPreferencesModel(EditorPreferencesStore store, QObject* parent = nullptr);

    const EditorPreferences& settings() const { return settings_; }
    const std::optional<std::string>& readFailure() const { return readFailure_; }
    const Uuid& revision() const { return revision_; }
    const std::optional<EditorPreferencesStore::Snapshot>& snapshot() const { return snapshot_; }
    const EditorPreferencesStore& store() const { return store_; }

    // Never fails; a failed read shows in readFailure().
    void reload();

    // Each throws an EditorPreferencesFailure and then changes nothing.
    void setDefault(const std::optional<EditorApplication>& application,
                    const std::optional<EditorApplication>& replacing);
    void addRule(const std::string& typedExtension, const EditorApplication& application);
    void changeRule(const EditorRule& rule, const EditorApplication& application);
    void removeRule(const EditorRule& rule);
    // Removes the stored value whose state the caller showed at revision.
    void reset(const Uuid& revision);

    // The saved editor looked up again; a renewed reference is written back
    // to the default and every rule that holds the saved editor, in one write.
    QCoro::Task<EditorLaunch> resolve(EditorApplication saved);

signals:
    void changed();

private:
    void write(const EditorPreferences& preferences);
    void accept(EditorPreferencesStore::Snapshot snapshot);
    void renewRevision();

    EditorPreferencesStore store_;
    EditorPreferences settings_;
    std::optional<std::string> readFailure_;
    Uuid revision_;
    std::optional<EditorPreferencesStore::Snapshot> snapshot_;
    std::optional<EditorPreferencesDefaults::Value> lastReadValue_;
};

} // namespace tervalane
