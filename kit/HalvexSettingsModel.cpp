/*
 * Holds the last published settings snapshot and renews it from the two services. Both setters
 * follow one path: write if this edition may, set or clear the error by the outcome, then refresh.
 * Since refresh comes last, preferenceErrorChanged is emitted before snapshotChanged, and each
 * signal is sent only when its value really differs.
 */
#include "kit/HalvexSettingsModel.h"

#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexUpdateService.h"

#include <QCoreApplication>
#include <QThread>

namespace halvex {

// snapshot_ is declared before product_ and the service pointers, so it is initialised first,
// while the parameters still hold their values. Declared after them, it would read moved-from
// arguments. Both service pointers must be non-null, since they are dereferenced here.
HalvexSettingsModel::HalvexSettingsModel(HalvexProduct product,
                                         std::shared_ptr<HalvexUpdateService> updates,
                                         std::shared_ptr<HalvexAnnouncementService> announcements,
                                         QObject* parent)
    : QObject(parent), snapshot_(product, *updates, *announcements), product_(std::move(product)),
      updates_(std::move(updates)), announcements_(std::move(announcements)) {}

void HalvexSettingsModel::refresh() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    HalvexSettingsSnapshot fresh(product_, *updates_, *announcements_);
    if (fresh == snapshot_)
        return;
    snapshot_ = std::move(fresh);
    emit snapshotChanged();
}

bool HalvexSettingsModel::changesAllowed() const {
    // Only the maker's own editions offer the switches.
    return snapshot_.provider == HalvexSettingsSnapshot::UpdateProvider::halvex;
}

void HalvexSettingsModel::setAutomaticUpdates(bool enabled) {
    if (changesAllowed()) {
        updates_->setAutomaticChecksEnabled(enabled);
        // The value is read back to learn whether the write took effect: asking for false while
        // true is still stored sets the error. The fallback of true matches the one the snapshot
        // uses.
        const bool stored =
            updates_->preferences().boolValue(HalvexUpdateService::automaticChecksKey, true);
        setPreferenceError(
            stored == enabled ? std::nullopt
                              : std::optional<std::string>(
                                    "The update preference could not be saved. Please try again."));
    }
    refresh();
}

void HalvexSettingsModel::setAnnouncements(bool enabled) {
    if (changesAllowed()) {
        setPreferenceError(announcements_->setChecksEnabled(enabled)
                               ? std::nullopt
                               : std::optional<std::string>("The announcement preference could "
                                                            "not be saved. Please try again."));
    }
    refresh();
}

void HalvexSettingsModel::setPreferenceError(std::optional<std::string> error) {
    if (error == preferenceError_)
        return;
    preferenceError_ = std::move(error);
    emit preferenceErrorChanged();
}

} // namespace halvex
