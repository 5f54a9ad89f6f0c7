#pragma once

#include "kit/HalvexProduct.h"
#include "kit/HalvexSettingsSnapshot.h"

#include <QObject>
#include <memory>
#include <optional>
#include <string>

namespace halvex {

class HalvexAnnouncementService;
class HalvexUpdateService;

// What the kit's settings pane shows and the two changes it can make. After
// every change the snapshot is built again from what is stored, so a view
// shows the stored state, never the state that was asked for; a change that
// could not be stored leaves its message in preferenceError.
//
// Main thread only.
class HalvexSettingsModel : public QObject {
    Q_OBJECT

public:
    HalvexSettingsModel(HalvexProduct product, std::shared_ptr<HalvexUpdateService> updates,
                        std::shared_ptr<HalvexAnnouncementService> announcements,
                        QObject* parent = nullptr);

    const HalvexSettingsSnapshot& snapshot() const { return snapshot_; }
    const std::optional<std::string>& preferenceError() const { return preferenceError_; }

    // Builds the snapshot again; publishes it only when it differs.
    void refresh();
    // Outside the maker's own editions both only refresh and write nothing.
    void setAutomaticUpdates(bool enabled);
    void setAnnouncements(bool enabled);

signals:
    void snapshotChanged();
    void preferenceErrorChanged();

private:
    bool changesAllowed() const;
    void setPreferenceError(std::optional<std::string> error);

    HalvexSettingsSnapshot snapshot_;
    std::optional<std::string> preferenceError_;
    HalvexProduct product_;
    std::shared_ptr<HalvexUpdateService> updates_;
    std::shared_ptr<HalvexAnnouncementService> announcements_;
};

} // namespace halvex
