/*
 * Turns the workspace's state into what the window may do at the moment, and reloads the working
 * copies while the window is shown. The commands are guarded by checks computed afresh from the
 * selection, the copy's review and the flags for running work; changes end in the changed signal,
 * on which the window redraws. appear() starts the refresh loop under a new refreshRun_ id, and
 * disappear() changes the id and wakes the loop so that it ends. Publishing goes from
 * beginPublishing(), which fixes the edit and suggests a name, to publish().
 */
#include "ui/remote-edits/RemoteEditsWindowModel.h"

#include "platform/qt/FileManagerReveal.h"
#include "transport/RemotePath.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/WorkspaceWindow.h"

#include <algorithm>
#include <chrono>

// The window's states, the checks that enable its commands, publishing and
// the refresh loop; opening and revealing are in RemoteEditsOpening.cpp.

namespace tervalane {

namespace {

using State = remoteEdit::WorkingCopyReview::State;

const char* const uncheckedText = "Wait for the working copy to be checked.";
const char* const newNameText = "Tervalane cannot verify which version was last published from "
                                "this older working copy. Choose a new, unused filename.";
const char* const retryText =
    "Retry the saved publication. Any changes saved in your editor after that publication began "
    "stay in the working copy for your next Publish.";
const char* const replaceText =
    "Tervalane checks the server file against the original or its last published version and "
    "keeps the previous server version under a numbered name.";
const char* const separateCopyText =
    "Tervalane publishes a separate copy. Choose a name that is available in this folder.";

std::vector<Uuid> idsOf(const std::vector<RemoteEdit>& edits) {
    std::vector<Uuid> ids;
    ids.reserve(edits.size());
    for (const RemoteEdit& edit : edits)
        ids.push_back(edit.id());
    return ids;
}

} // namespace

// listedIDs_ starts with the ids present now, so a first change signal that leaves the list alone
// does not move the selection.
RemoteEditsWindowModel::RemoteEditsWindowModel(WorkspaceModel& model, QObject* parent)
    : QObject(parent), model_(model), management_(model),
      revealer_([](const std::string& path) { platform::showInFileManager(path); }),
      listedIDs_(idsOf(model.edits())) {
    connect(&model_, &WorkspaceModel::changed, this, [this] {
        // Repaired before the signal goes out, so listeners do not draw a selection that has left
        // the list.
        repairSelection();
        emit changed();
    });
    connect(&management_, &RemoteEditManagement::changed, this, [this] {
        takeManagementIssue();
        emit changed();
    });
}

// The coroutines' self pointers are still set while this destructor runs, so it is the new run id
// and visible_ that end the loop. Signals are blocked because the resumed coroutine may still call
// update(), and listeners may be going away too.
RemoteEditsWindowModel::~RemoteEditsWindowModel() {
    // The loop asleep between passes ends now instead of never.
    blockSignals(true);
    visible_ = false;
    refreshRun_ = Uuid::random();
    wakeRefresh();
}

void RemoteEditsWindowModel::setWindow(WorkspaceWindow* window) {
    window_ = window;
    management_.attach(window);
}

// A repeated show does nothing, so no second loop is started. The run id is set before the loop
// starts, because the loop reads its own id from it.
void RemoteEditsWindowModel::appear() {
    if (visible_)
        return;
    visible_ = true;
    management_.setVisible(true);
    refreshRun_ = Uuid::random();
    // The task starts running at once and carries on although its returned object is dropped.
    refreshForWindow();
    update();
}

// visible_ falls first, so whatever the cancellations and the woken loop call back finds the
// window gone. The run id changes before wakeRefresh(), which resumes the loop inside the call.
void RemoteEditsWindowModel::disappear() {
    if (!visible_)
        return;
    visible_ = false;
    cancelEditorPicker();
    management_.cancel();
    refreshRun_ = Uuid::random();
    wakeRefresh();
    update();
}

void RemoteEditsWindowModel::clearIssue() {
    if (!issue_)
        return;
    issue_.reset();
    update();
}

void RemoteEditsWindowModel::setName(std::string name) {
    if (name == name_)
        return;
    name_ = std::move(name);
    update();
}

void RemoteEditsWindowModel::setExclusive(bool exclusive) {
    if (exclusive == exclusive_)
        return;
    exclusive_ = exclusive;
    update();
}

// Checks ------------------------------------------------------------------

std::optional<RemoteEdit> RemoteEditsWindowModel::current() const {
    // The result is a copy, so callers may hold it across a wait while the workspace replaces its
    // list. An id without a matching edit gives no value, the same as no selection.
    const std::optional<Uuid>& selected = model_.selectedRemoteEditID();
    if (!selected)
        return std::nullopt;
    const auto found = std::ranges::find_if(
        model_.edits(), [&](const RemoteEdit& edit) { return edit.id() == *selected; });
    if (found == model_.edits().end())
        return std::nullopt;
    return *found;
}

// Also serves as the lock between jobs: an editor attempt, an open picker, the publishing sheet or
// a busy controller makes it false, so the commands guarded by it wait for one another.
bool RemoteEditsWindowModel::canManage() const {
    return visible_ && current() && !loading_ && !opening_ && !management_.busy() &&
           !editorPicker_ && !review_ && !model_.closedWindow() && !model_.changingFiles();
}

// A copy without a review has not been checked yet and cannot be discarded; nor can one with a
// pending local operation.
bool RemoteEditsWindowModel::canDiscard() const {
    const std::optional<RemoteEdit> edit = current();
    if (!edit || edit->localOperation)
        return false;
    const std::optional<RemoteEditPresentation> shown = model_.presentation(*edit);
    return shown && shown->review && shown->review->state == State::changed;
}

bool RemoteEditsWindowModel::canClean() const {
    const std::optional<RemoteEdit> edit = current();
    if (!edit || edit->localOperation)
        return false;
    const std::optional<RemoteEditPresentation> shown = model_.presentation(*edit);
    return shown && shown->review &&
           (shown->review->state == State::ready || shown->review->state == State::published);
}

// With three publications the first two are tested and the third is skipped; fewer than two leave
// nothing to clean. A snapshot counts as still held unless it is explicitly marked as removed.
bool RemoteEditsWindowModel::hasOldPublications() const {
    const std::optional<RemoteEdit> edit = current();
    if (!edit || !edit->publishedRevisions || edit->publishedRevisions->size() < 2)
        return false;
    const std::vector<remoteEdit::PublishedRevision>& revisions = *edit->publishedRevisions;
    // The latest publication never counts.
    return std::any_of(
        revisions.begin(), revisions.end() - 1,
        [](const remoteEdit::PublishedRevision& one) { return one.localSnapshotRemoved != true; });
}

// The edit passed in may be older than the workspace's list, so it is looked up by id and must
// have the stored saved state. Unlike canManage() this does not test review_, so the answer stays
// usable while a publication is being reviewed.
bool RemoteEditsWindowModel::canPublish(const RemoteEdit& edit) const {
    if (model_.closedWindow() || !model_.connection())
        return false;
    const auto stored = std::ranges::find_if(
        model_.edits(), [&](const RemoteEdit& one) { return one.id() == edit.id(); });
    if (stored == model_.edits().end())
        return false;
    if (!visible_ || loading_ || opening_ || management_.busy())
        return false;
    if (!edit.hasSameSavedState(*stored))
        return false;
    const std::optional<RemoteEditPresentation> shown = model_.presentation(edit);
    if (!shown || !shown->review || !shown->review->canPublish)
        return false;
    return model_.quiescent() && edit.endpoint().matches(*model_.connection());
}

// The order of the tests decides the text: a required new name outranks a pending publication, and
// only then does the typed name count. With the default report.txt, typing Report.txt gives the
// separate copy text.
std::string RemoteEditsWindowModel::publicationMessage(const RemoteEdit& edit) const {
    const std::optional<RemoteEditPresentation> shown = model_.presentation(edit);
    if (!shown || !shown->review)
        return uncheckedText;
    const remoteEdit::WorkingCopyReview& review = *shown->review;
    if (review.requiresNewName)
        return newNameText;
    if (review.pendingTargetName)
        return retryText;
    // std::string compares bytes: no normalisation, no case folding.
    if (name_ == review.defaultTargetName)
        return replaceText;
    return separateCopyText;
}

// A pending publication accepts only its own name. Where a new name is required the default is
// refused, so a field still holding the default has to be edited first.
bool RemoteEditsWindowModel::validPublicationName(const RemoteEdit& edit) const {
    const std::optional<RemoteEditPresentation> shown = model_.presentation(edit);
    if (!shown || !shown->review)
        return false;
    // The program's own temporary names on the server.
    if (name_.starts_with(".tervalane-"))
        return false;
    // validate() reports an unusable name by throwing; here that simply means no.
    try {
        RemotePath::validate(name_);
    } catch (const std::exception&) {
        return false;
    }
    const remoteEdit::WorkingCopyReview& review = *shown->review;
    if (review.pendingTargetName && name_ != *review.pendingTargetName)
        return false;
    if (review.requiresNewName)
        return name_ != review.defaultTargetName;
    return true;
}

bool RemoteEditsWindowModel::filenameLocked(const RemoteEdit& edit) const {
    const std::optional<RemoteEditPresentation> shown = model_.presentation(edit);
    return shown && shown->review && shown->review->pendingTargetName;
}

// True for a copy that its review allows to be published while the connection is absent or belongs
// to another endpoint.
bool RemoteEditsWindowModel::asksToReconnect(const RemoteEdit& edit) const {
    const std::optional<RemoteEditPresentation> shown = model_.presentation(edit);
    if (!shown || !shown->review || !shown->review->canPublish)
        return false;
    return !model_.connection() || !edit.endpoint().matches(*model_.connection());
}

std::optional<EditorApplication>
RemoteEditsWindowModel::preferredEditor(const RemoteEdit& edit) const {
    // Without a snapshot of the preferences no rule is consulted, and the answer is the same as
    // for a file without a preferred editor.
    const EditorPreferencesModel& preferences = model_.editorPreferences();
    if (!preferences.snapshot())
        return std::nullopt;
    return preferences.settings().preferredEditor(edit.original().name());
}

// Publishing ----------------------------------------------------------------

void RemoteEditsWindowModel::beginPublishing() {
    const std::optional<RemoteEdit> edit = current();
    if (!edit || !canPublish(*edit))
        return;
    const std::optional<RemoteEditPresentation> shown = model_.presentation(*edit);
    // A pending name comes before the default: with b.txt pending and a.txt as default the field
    // starts with b.txt, which validPublicationName() then insists on.
    if (shown && shown->review)
        name_ = shown->review->pendingTargetName.value_or(shown->review->defaultTargetName);
    else
        name_ = edit->original().name();
    exclusive_ = false;
    // The window opens its sheet on finding review_ set, so the name has to be in place before
    // this.
    review_ = edit;
    update();
}

void RemoteEditsWindowModel::dismissPublishing() {
    if (!review_)
        return;
    review_.reset();
    update();
}

// The edit is taken by value, because resetting review_ could destroy the object a caller passed.
// The review is dropped before publishing starts, so a failure reported through the callback is
// shown by the window's alert.
void RemoteEditsWindowModel::publish(RemoteEdit edit) {
    review_.reset();
    update();
    QPointer<RemoteEditsWindowModel> self(this);
    model_.publishEdit(edit, name_, [self](const std::string& text) {
        if (self)
            self->raise(text);
    });
}

// The refresh loop ------------------------------------------------------------

bool RemoteEditsWindowModel::refreshWanted(const Uuid& run) const {
    return run == refreshRun_ && visible_ && !model_.closedWindow();
}

// Each pass loads the edits, notes a failure, redraws and sleeps. The condition is tested before
// each load, so a new run id, a hidden window or a closed workspace ends the loop without another
// one.
QCoro::Task<> RemoteEditsWindowModel::refreshWorkingCopies() {
    using namespace std::chrono_literals;
    // Sleeps one second between passes; disappear() wakes it early.
    struct Sleep {
        RemoteEditsWindowModel* window;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> coroutine) {
            window->sleeping_ = coroutine;
            window->model_.timers().schedule(1s, window, [window = window, coroutine] {
                // wakeRefresh() may have resumed the coroutine already; sleeping_ is then empty
                // and the timer must not resume it again. The handle is cleared before resume(),
                // since the coroutine may go back to sleep within that call.
                if (window->sleeping_ == coroutine) {
                    window->sleeping_ = {};
                    coroutine.resume();
                }
            });
        }
        void await_resume() const noexcept {}
    };

    QPointer<RemoteEditsWindowModel> self(this);
    const Uuid run = refreshRun_;
    while (self && refreshWanted(run)) {
        std::exception_ptr failure;
        try {
            QCoro::Task<> loading = model_.loadEdits();
            co_await loading;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            // A success forgets the last text. If passes one, two and four fail with the same text
            // and pass three succeeds, the text is raised at passes one and four.
            lastRefreshIssue_.reset();
        } else {
            if (!refreshWanted(run))
                co_return;
            // A failure that repeats every second is shown once.
            std::string text = failureText(failure);
            if (lastRefreshIssue_ != text) {
                issue_ = text;
                lastRefreshIssue_ = std::move(text);
            }
        }
        // Cleared after a failure too, so that the loading placeholder does not stay up when the
        // copies cannot be read.
        loading_ = false;
        update();
        co_await Sleep{this};
    }
}

QCoro::Task<> RemoteEditsWindowModel::refreshForWindow() {
    QPointer<RemoteEditsWindowModel> self(this);
    QCoro::Task<> refreshing = refreshWorkingCopies();
    co_await refreshing;
    // A loop that ended before its first result has left loading_ set, which would keep
    // canManage() and canPublish() false.
    if (self && loading_) {
        loading_ = false;
        update();
    }
}

// The coroutine runs on inside this call, so callers change the run id and visible_ first;
// otherwise the loop would go straight into another load. Emptying sleeping_ beforehand leaves the
// pending timer nothing to resume.
void RemoteEditsWindowModel::wakeRefresh() {
    if (std::coroutine_handle<> sleeping = std::exchange(sleeping_, {}))
        sleeping.resume();
}

// Shared ----------------------------------------------------------------------

void RemoteEditsWindowModel::repairSelection() {
    std::vector<Uuid> ids = idsOf(model_.edits());
    // Only a changed list is acted on, so a selection that was cleared on purpose stays empty as
    // long as the list is the same.
    if (ids == listedIDs_)
        return;
    // Stored before the selection is set: should that report a change, the nested call finds equal
    // ids and stops.
    listedIDs_ = std::move(ids);
    const std::optional<Uuid>& selected = model_.selectedRemoteEditID();
    if (selected && std::ranges::find(listedIDs_, *selected) != listedIDs_.end())
        return;
    // If B is selected and leaves the list A, B, C, the selection moves to A. An empty list
    // selects nothing.
    model_.setSelectedRemoteEditID(listedIDs_.empty() ? std::nullopt
                                                      : std::optional<Uuid>(listedIDs_.front()));
}

void RemoteEditsWindowModel::raise(std::string text) {
    issue_ = std::move(text);
    update();
}

// Moves the controller's text into issue_, so that both sources share the window's one alert. The
// text is copied before clearIssue(), because the reference points at the value being cleared.
void RemoteEditsWindowModel::takeManagementIssue() {
    if (const std::optional<std::string>& issue = management_.issue()) {
        issue_ = *issue;
        management_.clearIssue();
    }
}

void RemoteEditsWindowModel::update() {
    emit changed();
}

} // namespace tervalane
