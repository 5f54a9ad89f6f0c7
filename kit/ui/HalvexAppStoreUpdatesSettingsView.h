#pragma once

#include <QWidget>
#include <functional>

namespace halvex {

// The App Store edition's updates settings: one button that leaves updates to
// the store. Nothing in this application creates one.
class HalvexAppStoreUpdatesSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit HalvexAppStoreUpdatesSettingsView(std::function<void()> openUpdates,
                                               QWidget* parent = nullptr);
};

} // namespace halvex
