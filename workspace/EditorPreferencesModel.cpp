/*
 * Keeps the accepted editor settings in memory and changes them along one path: copy the settings,
 * edit the copy, write it to the store and accept the snapshot that comes back. A failed edit or
 * write therefore leaves the shown state alone. Accepting a snapshot and failing a read both renew
 * the revision and emit changed(). A failed read also drops the snapshot, which blocks write()
 * until a reload or reset succeeds.
 */
#include "workspace/EditorPreferencesModel.h"

#include "platform/qt/EventLoop.h"
#include "workspace/EditorApplicationWork.h"

#include <algorithm>

namespace tervalane {
namespace {

using Failure = EditorPreferencesFailure;

} // namespace

EditorPreferencesModel::EditorPreferencesModel(EditorPreferencesStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), revision_(Uuid::random()) {
    reload();
}

void EditorPreferencesModel::renewRevision() {
    revision_ = Uuid::random();
}

void EditorPreferencesModel::reload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The raw value is kept before decoding, so reset() can still name it as the expected value
    // when it cannot be read.
    lastReadValue_ = store_.defaults().object(EditorPreferencesStore::key);
    try {
        accept(store_.decode(lastReadValue_));
    } catch (const Failure& failure) {
        // settings_ keeps its last accepted contents here; the empty snapshot_ is what stops them
        // from being written over the unreadable value.
        snapshot_.reset();
        readFailure_ = failure.description();
        renewRevision();
        emit changed();
    }
}

void EditorPreferencesModel::accept(EditorPreferencesStore::Snapshot snapshot) {
    // Rebuilt from the snapshot's bytes, so that after a save reset() expects the value just
    // written and not the one read earlier.
    lastReadValue_.reset();
    if (snapshot.data)
        lastReadValue_ =
            EditorPreferencesDefaults::Value(platform::PropertyListData{*snapshot.data});
    settings_ = snapshot.preferences;
    snapshot_ = std::move(snapshot);
    readFailure_.reset();
    renewRevision();
    // Emitted last, because directly connected slots run at once and read the fields set above.
    emit changed();
}

void EditorPreferencesModel::write(const EditorPreferences& preferences) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!snapshot_)
        throw Failure(Failure::Case::unreadable);
    accept(store_.save(preferences, *snapshot_));
}

void EditorPreferencesModel::setDefault(const std::optional<EditorApplication>& application,
                                        const std::optional<EditorApplication>& replacing) {
    // The caller passes the default it was showing; if another change came first, the choice is
    // refused instead of overwriting it.
    if (settings_.defaultEditor != replacing)
        throw Failure(Failure::Case::changed);
    EditorPreferences next = settings_;
    next.defaultEditor = application;
    write(next);
}

void EditorPreferencesModel::addRule(const std::string& typedExtension,
                                     const EditorApplication& application) {
    EditorPreferences next = settings_;
    next.addRule(typedExtension, application);
    write(next);
}

void EditorPreferencesModel::changeRule(const EditorRule& rule,
                                        const EditorApplication& application) {
    EditorPreferences next = settings_;
    // The match covers the application as well as the extension, so a rule whose editor was
    // changed in the meantime is not found and counts as changed.
    auto found = std::find(next.rules.begin(), next.rules.end(), rule);
    if (found == next.rules.end())
        throw Failure(Failure::Case::changed);
    application.validate();
    found->application = application;
    write(next);
}

void EditorPreferencesModel::removeRule(const EditorRule& rule) {
    EditorPreferences next = settings_;
    auto found = std::find(next.rules.begin(), next.rules.end(), rule);
    if (found == next.rules.end())
        throw Failure(Failure::Case::changed);
    next.rules.erase(found);
    write(next);
}

void EditorPreferencesModel::reset(const Uuid& revision) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Each accepted snapshot or failed read draws a new revision, so a reset confirmed for an
    // earlier state is refused.
    if (revision != revision_)
        throw Failure(Failure::Case::changed);
    accept(store_.reset(lastReadValue_));
}

// Takes the editor by value because the coroutine uses it after suspending, when a reference to
// the caller's object could dangle.
QCoro::Task<EditorLaunch> EditorPreferencesModel::resolve(EditorApplication saved) {
    // Held in a named awaiter: g++ 12 frees a temporary awaiter of a
    // co_await expression twice.
    auto call = EditorApplicationWork::perform(
        this, [saved] { return EditorApplicationAccess::resolve(saved); });
    auto resolution = co_await call;
    if (!resolution.refreshed)
        co_return resolution.launch;
    // Copied only after the wait, since the settings may have changed during it; a copy taken
    // earlier would undo that change.
    EditorPreferences next = settings_;
    bool matched = false;
    if (next.defaultEditor == saved) {
        next.defaultEditor = resolution.refreshed;
        matched = true;
    }
    for (EditorRule& rule : next.rules)
        if (rule.application == saved) {
            rule.application = *resolution.refreshed;
            matched = true;
        }
    // The settings changed while resolving: the renewed reference is dropped.
    if (!matched)
        co_return resolution.launch;
    try {
        // A failed write does not stop the launch: the resolved access is still returned, together
        // with a message about the location that was not saved.
        write(next);
    } catch (const Failure& failure) {
        co_return EditorLaunch{
            resolution.launch.access,
            "The editor is available, but its saved location could not be updated. Choose it "
            "again in Settings > Editors before restarting Tervalane.\n\n" +
                failure.description()};
    }
    co_return resolution.launch;
}

} // namespace tervalane
