#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>

namespace tervalane {

namespace {

const char* const unloadedPlacesText =
    "Saved Local Places could not be loaded. Their contents were preserved. Use Go > Saved Local "
    "Places > Reload Saved Places to try again.";

std::string descriptionOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return {};
    }
}

} // namespace

void WorkspaceModel::reloadSavedLocalPlaces() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    if (owner.localPlacesBusy_)
        return;
    owner.didLoadLocalPlaces_ = true;
    owner.setLocalPlacesBusy(true);
    QPointer<WorkspaceModel> caller(this);
    QPointer<WorkspaceModel> shared(&owner);
    startTask<bool>(&owner, [caller, shared]() -> QCoro::Task<bool> {
        std::exception_ptr failure;
        try {
            auto call = onWorker(QCoreApplication::instance(), shared->storeCalls(),
                                 [store = shared->store_] { return store->savedLocalPlaces(); });
            std::vector<SavedLocalPlace> places = co_await call;
            if (shared) {
                shared->setSavedLocalPlaces(std::move(places));
                shared->setLocalPlacesReady(true);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && shared)
            shared->setLocalPlacesReady(false);
        if (failure && caller && !caller->closedWindow_)
            caller->setError(std::string(unloadedPlacesText) + "\n\n" + descriptionOf(failure));
        if (shared)
            shared->setLocalPlacesBusy(false);
        co_return failure == nullptr;
    });
}

} // namespace tervalane
