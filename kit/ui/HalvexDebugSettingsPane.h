#pragma once

#include <QWidget>
#include <functional>

namespace halvex {

// One row that opens the kit's diagnostic log.
class HalvexDebugSettingsPane : public QWidget {
    Q_OBJECT

public:
    explicit HalvexDebugSettingsPane(std::function<void()> showLog, QWidget* parent = nullptr);
};

} // namespace halvex
