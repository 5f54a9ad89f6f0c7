#pragma once

#include "kit/HalvexProduct.h"
#include "kit/ui/HalvexSoftwareUpdatePane.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace halvex {

class HalvexUpdateService;

// The "Software Update" window: the update pane bound to the update service.
// The kit's menu actions keep one for the whole run and reuse it; closing it
// only hides it. They present it when a manual check starts and when a result
// names an update or answers a manual check, and call refresh() on every
// change of the services.
//
// Main thread only.
class HalvexModernUpdateWindow final : public QWidget {
    Q_OBJECT

public:
    // check runs the manual check of the menu actions, releaseNotes shows the
    // product's own; the hand-off reaches the browser, the file manager and
    // the application's quit.
    HalvexModernUpdateWindow(HalvexProduct product, std::shared_ptr<HalvexUpdateService> service,
                             std::function<void()> check, std::function<void()> releaseNotes,
                             HalvexUpdateHandoff handoff);

    // The pane again from the service's state now.
    void refresh();

    HalvexSoftwareUpdatePane& pane() const { return *pane_; }

private:
    HalvexSoftwareUpdatePane::Content content();

    HalvexProduct product_;
    std::shared_ptr<HalvexUpdateService> service_;
    std::function<void()> check_;
    std::function<void()> releaseNotes_;
    HalvexSoftwareUpdatePane* pane_ = nullptr;
};

} // namespace halvex
