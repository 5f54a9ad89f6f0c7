#pragma once

class QWidget;

namespace halvex {
class HalvexService;
}

namespace tervalane {

// The Updates pane: the kit's own settings in the editions that run its
// services or whose store updates the application, else the kit's actions
// as four buttons.
QWidget* updatesSettingsPane(halvex::HalvexService& service);

} // namespace tervalane
