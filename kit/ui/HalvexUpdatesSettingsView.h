#pragma once

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace halvex {

class HalvexAnnouncementService;
class HalvexUpdateService;

// A settings view of the update checks and the news switch. Nothing in this
// application creates one (its settings window uses the kit's settings pane);
// the menu actions refresh every one registered with them.
//
// Main thread only.
class HalvexUpdatesSettingsView final : public QWidget {
    Q_OBJECT

public:
    HalvexUpdatesSettingsView(std::shared_ptr<HalvexUpdateService> service,
                              std::shared_ptr<HalvexAnnouncementService> announcements,
                              QWidget* parent = nullptr);

    // Every control again from the two services; any number of times.
    void refresh();

private:
    std::shared_ptr<HalvexUpdateService> service_;
    std::shared_ptr<HalvexAnnouncementService> announcements_;
    QLabel* status_ = nullptr;
    QLabel* date_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QPushButton* check_ = nullptr;
    QCheckBox* news_ = nullptr;
};

} // namespace halvex
