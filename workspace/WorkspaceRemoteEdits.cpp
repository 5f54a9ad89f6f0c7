/*
 * Loads the stored edit records into a list and a map of reviewed presentations, starts an editor
 * on a working copy, and publishes a working copy to its server. Store reads and file work run on
 * workers, and after each wait the code checks again what may have changed meanwhile: the window,
 * the load or the record. Publishing accepts only an edit whose saved state equals both the listed
 * record and its presentation, so a load must have come first. Once a publication ends, well or
 * badly, the same load runs again before the file operation mark is lifted.
 */
#include "platform/DesktopApplication.h"
#include "platform/DetachedProcess.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "workspace/EditorApplicationWork.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

// The working copies every window lists, opening one in its editor, and
// publishing one from a workspace on its own server account.

namespace tervalane {

namespace {

const char* const reviewProblemPrefix = "Working copy needs review. ";
const char* const wrongAccountText =
    "Open a workspace connected to the original server account and wait for current work to "
    "finish.";

// Throws on bytes that are not JSON or do not fit a RemoteEdit. loadEdits lets that end the whole
// load, while openEditor counts it as a record that changed.
RemoteEdit decodedEdit(const Bytes& payload) {
    return nlohmann::ordered_json::parse(textView(payload)).get<RemoteEdit>();
}

// The records' stored forms with sorted keys; none when one cannot be encoded.
std::optional<std::string> sortedForm(const RemoteEdit& edit) {
    try {
        // Objects in nlohmann::json are ordered maps, so the stored key order is lost here:
        // {"b":1,"a":2} and {"a":2,"b":1} both come out as {"a":2,"b":1}.
        return nlohmann::json::parse(edit.storedForm()).dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A record that cannot be encoded equals nothing, not even itself, so a load that holds one is
// published again rather than taken as unchanged.
bool sameRecord(const RemoteEdit& a, const RemoteEdit& b) {
    const std::optional<std::string> left = sortedForm(a);
    return left && left == sortedForm(b);
}

// Order counts: the same records in another order are a change. The size test must come first,
// because this form of std::equal reads as many elements of b as a has.
bool sameEdits(const std::vector<RemoteEdit>& a, const std::vector<RemoteEdit>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameRecord);
}

bool samePresentations(const std::map<Uuid, RemoteEditPresentation>& a,
                       const std::map<Uuid, RemoteEditPresentation>& b) {
    if (a.size() != b.size())
        return false;
    // With equal sizes and unique keys, finding each id of b in a proves that both maps hold the
    // same ids.
    for (const auto& [id, shown] : b) {
        const auto found = a.find(id);
        if (found == a.end() || !sameRecord(found->second.edit, shown.edit) ||
            found->second.review != shown.review || found->second.problem != shown.problem)
            return false;
    }
    return true;
}

} // namespace

// The id is not checked against edits_, so the selection may name a record that is no longer
// listed.
void WorkspaceModel::setSelectedRemoteEditID(std::optional<Uuid> id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (id != selectedRemoteEditID_)
        publish(selectedRemoteEditID_, std::move(id));
}

// The newest call wins. It cancels the token of the load before it and takes a new generation, so
// an older load that resumes later publishes nothing and ends without an error.
QCoro::Task<> WorkspaceModel::loadEdits() {
    TERVALANE_ASSERT_MAIN_THREAD();
    QPointer<WorkspaceModel> self(this);
    const Uuid generation = Uuid::random();
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    if (remoteEditInspectionToken_)
        remoteEditInspectionToken_->cancel();
    remoteEditLoadGeneration_ = generation;
    remoteEditInspectionToken_ = token;
    // self is tested first because the other tests read its members, and the model may be gone
    // after a wait.
    const auto wanted = [&] {
        return self && !self->closedWindow_ && !token->isCancelled() &&
               self->remoteEditLoadGeneration_ == generation;
    };
    // Only the current load may clear the member. An older one would otherwise drop the newer
    // load's token, and a further call could no longer cancel that load.
    const auto release = [&] {
        if (self && self->remoteEditLoadGeneration_ == generation)
            self->remoteEditInspectionToken_.reset();
    };

    std::vector<RemoteEditPresentation> built;
    try {
        auto reading =
            onWorker(this, storeCalls(), [store = store_] { return store->records("edit"); });
        std::vector<StoredRecord> records = co_await reading;
        if (!wanted()) {
            release();
            co_return;
        }
        // The worker gets its own copy, since the main thread may replace the member while the
        // reviews run.
        std::map<Uuid, RemoteEditPresentation> previous = remoteEditPresentations_;
        auto reviewing = worker().run(QCoreApplication::instance(), [records = std::move(records),
                                                                     previous = std::move(previous),
                                                                     token] {
            std::vector<RemoteEditPresentation> presentations;
            for (const StoredRecord& record : records) {
                if (token->isCancelled())
                    throw TervalaneError(TervalaneError::Case::cancelled);
                RemoteEdit edit = decodedEdit(record.payload);
                // A record filed under another id than its payload carries fails the whole load,
                // unlike a failed review, which stays with its own row.
                if (edit.id().text() != record.id)
                    throw StoreFailure(StoreFailure::Case::invalidRecord);
                // An earlier review is handed on only if the saved state is still the same, so one
                // made for a different state of the record is not offered.
                std::optional<remoteEdit::WorkingCopyReview> earlier;
                if (const auto found = previous.find(edit.id());
                    found != previous.end() && found->second.edit.hasSameSavedState(edit))
                    earlier = found->second.review;
                try {
                    // The edit is moved only after the review has returned, so when the review
                    // throws, the handler still has the whole record to show beside the problem.
                    remoteEdit::WorkingCopyReview review = edit.workingCopyReview(earlier, *token);
                    presentations.push_back({std::move(edit), std::move(review), std::nullopt});
                } catch (const std::exception& failure) {
                    // After a cancel the exception may come from the cancel itself and must not be
                    // shown as a problem of this record.
                    if (token->isCancelled())
                        throw TervalaneError(TervalaneError::Case::cancelled);
                    presentations.push_back({std::move(edit), std::nullopt,
                                             std::string(reviewProblemPrefix) + failure.what()});
                }
            }
            return presentations;
        });
        built = co_await reviewing;
    } catch (...) {
        // A failure reaches the caller only while this load is still wanted; a replaced load or a
        // closed window ends quietly.
        const bool rethrow = wanted();
        release();
        if (rethrow)
            throw;
        co_return;
    }
    if (!wanted()) {
        release();
        co_return;
    }
    std::vector<RemoteEdit> edits;
    std::map<Uuid, RemoteEditPresentation> presentations;
    for (RemoteEditPresentation& shown : built) {
        edits.push_back(shown.edit);
        const Uuid id = shown.edit.id();
        presentations.insert_or_assign(id, std::move(shown));
    }
    // Observers hear of a load only when it found something new.
    if (!sameEdits(edits_, edits))
        publish(edits_, std::move(edits));
    // Written after edits_, so between the two steps a listed edit may lack a matching
    // presentation; presentation() answers none for it then.
    if (!samePresentations(remoteEditPresentations_, presentations))
        publish(remoteEditPresentations_, std::move(presentations));
    release();
}

// A presentation counts only for the saved state it was built from. An edit saved since the last
// load therefore gets none until the next load.
std::optional<RemoteEditPresentation> WorkspaceModel::presentation(const RemoteEdit& edit) const {
    const auto found = remoteEditPresentations_.find(edit.id());
    if (found == remoteEditPresentations_.end() || !found->second.edit.hasSameSavedState(edit))
        return std::nullopt;
    return found->second;
}

// Throws at the first check that fails. isCurrent is asked after each of the first two waits, so a
// request that has been overtaken ends before a process is started.
QCoro::Task<> WorkspaceModel::openEditor(RemoteEdit edit, EditorLaunch launch,
                                         std::function<bool()> isCurrent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto locating = EditorApplicationWork::perform(this, [edit] {
        const std::string working = edit.file("Working");
        struct stat status {};
        // lstat does not follow links, so a symbolic link in place of the working file is judged
        // as a link and turned down by the test for a regular file.
        if (::lstat(working.c_str(), &status) != 0)
            throw TervalaneError::localIO(errno);
        if (!S_ISREG(status.st_mode))
            throw TervalaneError(TervalaneError::Case::invalidStage);
        return working;
    });
    const std::string working = co_await locating;
    if (!isCurrent())
        throw TervalaneError(TervalaneError::Case::cancelled);
    auto reading = onWorker(this, storeCalls(), [store = store_, id = edit.id().text()] {
        return store->record("edit", id);
    });
    const std::optional<Bytes> stored = co_await reading;
    // A missing record, one that cannot be decoded and one with another saved state all leave this
    // false and end as editChanged.
    bool same = false;
    if (stored) {
        try {
            same = decodedEdit(*stored).hasSameSavedState(edit);
        } catch (const std::exception&) {
        }
    }
    if (!same)
        throw StoreFailure(StoreFailure::Case::editChanged);
    if (!isCurrent())
        throw TervalaneError(TervalaneError::Case::cancelled);
    // The entry is read again: its command is never taken from a stored
    // reference, and it may have changed since the editor was chosen.
    auto starting = EditorApplicationWork::perform(this, [launch, working] {
        const std::optional<platform::DesktopApplication> application =
            platform::desktopApplicationAt(launch.access->url());
        const std::optional<std::vector<std::string>> arguments =
            application ? platform::launchArguments(*application, working) : std::nullopt;
        // Reached both when no application is found at the entry and when no arguments can be made
        // for the working file.
        if (!arguments)
            throw EditorPreferencesFailure(EditorPreferencesFailure::Case::invalidApplication);
        if (const int failed = platform::startDetachedProcess(*arguments))
            throw TervalaneError::localIO(failed);
        return true;
    });
    co_await starting;
}

void WorkspaceModel::publishEdit(const RemoteEdit& edit, std::optional<std::string> as,
                                 std::function<void(const std::string&)> onFailure) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !quiescent() || !connection_ || !edit.endpoint().matches(*connection_)) {
        onFailure(wrongAccountText);
        return;
    }
    // The caller's edit may be an older copy, so it must match the listed record and have a
    // presentation with a review that allows publishing. A review that failed left no review
    // there, which refuses too.
    const auto listed = std::find_if(edits_.begin(), edits_.end(),
                                     [&](const RemoteEdit& one) { return one.id() == edit.id(); });
    const std::optional<RemoteEditPresentation> shown = presentation(edit);
    if (listed == edits_.end() || !listed->hasSameSavedState(edit) || !shown || !shown->review ||
        !shown->review->canPublish) {
        onFailure(StoreFailure(StoreFailure::Case::editChanged).description());
        return;
    }
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    // Set before the work starts and lifted at the end of runPublication, after the reload.
    markFileOperation(token, true);
    runPublication(this, edit, std::move(as), *connection_, std::move(onFailure), std::move(token));
}

// Parameters are taken by value because the coroutine runs on after publishEdit has returned, when
// references to its arguments would dangle.
QCoro::Task<> WorkspaceModel::runPublication(QPointer<WorkspaceModel> workspace, RemoteEdit edit,
                                             std::optional<std::string> as, Connection connection,
                                             std::function<void(const std::string&)> onFailure,
                                             std::shared_ptr<CancellationToken> token) {
    std::exception_ptr failure;
    try {
        // Tied to the application: the publication finishes its own steps
        // even when the window goes meanwhile.
        auto publishing = workspace->worker().run(
            QCoreApplication::instance(), [edit, as, connection, store = workspace->store_, token] {
                edit.publish(as, connection, *store, *token);
                return true;
            });
        co_await publishing;
    } catch (...) {
        // C++ allows no co_await inside a handler, so the exception is carried out and the reload
        // below can follow a failure as well as a success.
        failure = std::current_exception();
    }
    if (!workspace)
        co_return;
    if (failure && !token->isCancelled() && !workspace->closedWindow_)
        onFailure(failureText(failure));
    try {
        QCoro::Task<> reload = workspace->loadEdits();
        co_await reload;
    } catch (...) {
        // This may be the second call of onFailure: one for the publication, one for the reload.
        if (workspace && !workspace->closedWindow_)
            onFailure(failureText(std::current_exception()));
    }
    if (!workspace)
        co_return;
    workspace->markFileOperation(token, false);
    workspace->refresh(Pane::local);
    workspace->refresh(Pane::remote);
    workspace->pump();
}

} // namespace tervalane
