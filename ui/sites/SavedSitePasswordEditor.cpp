/*
 * Looks up whether the store holds a password for one site and writes a new one, both as
 * coroutines whose store calls run on a worker. Results are taken up on the main thread and
 * announced through changed, so a view can redraw from the getters. The editor may be destroyed
 * during a co_await, so each coroutine checks self afterwards before it touches a member. lookUp()
 * also compares its attempt id, which retry() and dismissed() replace to disown a running lookup.
 */
#include "ui/sites/SavedSitePasswordEditor.h"

#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

SavedSitePasswordEditor::SavedSitePasswordEditor(WorkspaceModel& model, SavedSite original)
    : model_(&model), original_(std::move(original)) {
    TERVALANE_ASSERT_MAIN_THREAD();
}

void SavedSitePasswordEditor::setPassword(SecretText text) {
    if (password_ == text)
        return;
    password_ = std::move(text);
    emit changed();
}

void SavedSitePasswordEditor::setConfirmation(SecretText text) {
    if (confirmation_ == text)
        return;
    confirmation_ = std::move(text);
    emit changed();
}

void SavedSitePasswordEditor::setFocusedField(std::optional<Field> field) {
    if (focusedField_ == field)
        return;
    focusedField_ = field;
    emit changed();
}

// While a lookup is running, and after a failed one, the title assumes that a saved password
// exists.
std::string SavedSitePasswordEditor::title() const {
    return lookupComplete_ && !savedPasswordExists_ ? "Save Password" : "Change Saved Password";
}

std::string SavedSitePasswordEditor::siteLine() const {
    return original_.username + "@" + original_.host + ":" + std::to_string(original_.port) +
           " · " + std::string(original_.mode.rawValue());
}

// An empty confirmation is not reported, so no warning shows before the second field is used. With
// "abc" as the password, "" gives neither a mismatch nor a save, "ab" gives a mismatch, and "abc"
// lets canSave() pass.
bool SavedSitePasswordEditor::mismatch() const {
    return !confirmation_.empty() && confirmation_.text() != password_.text();
}

bool SavedSitePasswordEditor::canSave() const {
    return lookupComplete_ && !loading_ && !saving_ && !password_.empty() &&
           password_.text() == confirmation_.text();
}

void SavedSitePasswordEditor::load() {
    TERVALANE_ASSERT_MAIN_THREAD();
    gone_ = false;
    lookUp(lookupAttempt_);
}

void SavedSitePasswordEditor::retry() {
    lookupAttempt_ = Uuid::random();
    load();
}

QCoro::Task<> SavedSitePasswordEditor::lookUp(Uuid attempt) {
    if (saving_ || !model_)
        co_return;
    loading_ = true;
    lookupComplete_ = false;
    emit changed();
    if (!original_.canStorePassword()) {
        failLookup(StoreFailure(StoreFailure::Case::passwordNotSupported).description());
        co_return;
    }
    const QPointer<SavedSitePasswordEditor> self(this);
    bool exists = false;
    std::exception_ptr failure;
    try {
        // Only whether one came back leaves the worker; the text is wiped there.
        auto read =
            onWorker(this, model_->storeCalls(), [store = model_->store(), site = original_] {
                return store->savedPassword(site).has_value();
            });
        exists = co_await read;
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested first because the other two are members. If retry() replaced attempt A with
    // B, the late result of A stops here and loading_ stays true for B.
    if (!self || gone_ || attempt != lookupAttempt_)
        co_return;
    if (failure) {
        failLookup(failureText(failure));
        co_return;
    }
    savedPasswordExists_ = exists;
    lookupComplete_ = true;
    // Set directly, not through setFocusedField(), so that a single changed signal announces the
    // finished state.
    focusedField_ = Field::password;
    loading_ = false;
    emit changed();
}

void SavedSitePasswordEditor::failLookup(std::string message) {
    issueTitle_ = "Couldn’t Read Saved Password";
    issue_ = std::move(message);
    loading_ = false;
    emit changed();
}

void SavedSitePasswordEditor::save() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canSave() || !model_)
        return;
    // Set before the write starts: from here on canSave() is false, so a second click does
    // nothing, and lookUp() declines to run.
    saving_ = true;
    emit changed();
    write(password_);
}

QCoro::Task<> SavedSitePasswordEditor::write(SecretText typed) {
    const QPointer<SavedSitePasswordEditor> self(this);
    std::exception_ptr failure;
    try {
        // The one copy the store sees; wiped on the worker once it is written.
        auto written = onWorker(
            this, model_->storeCalls(),
            [store = model_->store(), site = original_, typed = std::move(typed)]() mutable {
                const SecretText taken = std::move(typed);
                store->updatePassword(taken.text(), site);
                return true;
            });
        co_await written;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        issueTitle_ = "Couldn’t Save Password";
        issue_ = failureText(failure);
        saving_ = false;
        emit changed();
        co_return;
    }
    password_ = SecretText();
    confirmation_ = SecretText();
    emit finished();
    // A handler of finished may destroy this object, so self is checked again before saving_ is
    // touched.
    if (!self)
        co_return;
    saving_ = false;
    emit changed();
}

void SavedSitePasswordEditor::acknowledgeIssue() {
    issue_.reset();
    if (lookupComplete_)
        focusedField_ = Field::password;
    emit changed();
}

void SavedSitePasswordEditor::dismissed() {
    gone_ = true;
    // gone_ alone would not be enough: load() resets it, and a lookup begun before the sheet
    // closed could then pass for the new one.
    lookupAttempt_ = Uuid::random();
    password_ = SecretText();
    confirmation_ = SecretText();
    emit changed();
}

} // namespace tervalane
