#pragma once

#include "kit/HalvexSettingsSnapshot.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace halvex {

class HalvexSettingsModel;
class HalvexUsageReporting;

// The kit's user-facing settings: software updates, the maker's news and
// privacy. Everything shown comes from the model's snapshot and error; the
// switches act only through the model, so a change that could not be stored
// springs back. Refreshes the model each time it comes on screen.
class HalvexSettingsPane : public QWidget {
    Q_OBJECT

public:
    HalvexSettingsPane(HalvexSettingsModel& model, HalvexSettingsConfiguration configuration,
                       HalvexUsageReporting& usageReporting, std::function<void()> checkForUpdates,
                       QWidget* parent = nullptr);

    // The privacy policy page of the maker's website.
    static QString privacyPolicyAddress();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* buildUpdates();
    QGroupBox* buildNews();
    QGroupBox* buildPrivacy(HalvexUsageReporting& usageReporting);
    void showModel();
    bool speaksOfRecommendations() const;

    HalvexSettingsModel& model_;
    HalvexSettingsConfiguration configuration_;
    std::function<void()> checkForUpdates_;

    QFormLayout* updatesForm_ = nullptr;
    QLabel* version_ = nullptr;
    QCheckBox* automaticUpdates_ = nullptr;
    QLabel* lastCheck_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QWidget* appStoreRow_ = nullptr;
    QLabel* externalRow_ = nullptr;
    QGroupBox* news_ = nullptr;
    QCheckBox* announcements_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace halvex
