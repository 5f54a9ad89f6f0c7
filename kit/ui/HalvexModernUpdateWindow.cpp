/*
 * Binds the software update pane to the update service inside a window of fixed size. The
 * constructor and refresh() both build a new Content from the service's present state and hand it
 * to the pane, so the window keeps no update state of its own. The pane acts back through the
 * callbacks in that Content, which lead to the service, to the functions given at construction and
 * to the window itself.
 */
#include "kit/ui/HalvexModernUpdateWindow.h"

#include "kit/HalvexUpdateService.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace halvex {

HalvexModernUpdateWindow::HalvexModernUpdateWindow(HalvexProduct product,
                                                   std::shared_ptr<HalvexUpdateService> service,
                                                   std::function<void()> check,
                                                   std::function<void()> releaseNotes,
                                                   HalvexUpdateHandoff handoff)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      product_(std::move(product)), service_(std::move(service)), check_(std::move(check)),
      releaseNotes_(std::move(releaseNotes)) {
    setWindowTitle(tr("Software Update"));
    pane_ = new HalvexSoftwareUpdatePane(content(), std::move(handoff));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane_);
    // The window follows the pane; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The size must be settled before centring, because the position is worked out from rect().
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void HalvexModernUpdateWindow::refresh() {
    pane_->setContent(content());
}

HalvexSoftwareUpdatePane::Content HalvexModernUpdateWindow::content() {
    // Read once, so the fields below agree with each other. During a check the update and the last
    // message are withheld, and the result of an earlier check cannot stand beside the progress
    // text.
    const bool checking = service_->checking();
    const std::shared_ptr<HalvexUpdateService> service = service_;
    return {
        .product = product_,
        .update = checking ? std::nullopt : service_->availableUpdate(),
        .checking = checking,
        .statusMessage = checking ? "Checking for updates…" : service_->lastMessage(),
        .isCurrentUpdate =
            [service](const HalvexUpdate& update) {
                // Asks the service at the time of the call, so an update shown earlier stops being
                // current once a new check starts or brings a different result.
                return !service->checking() && service->availableUpdate() == update;
            },
        .check = check_,
        .ignore = [service](const std::string& version) { service->ignore(version, true); },
        // Through a guard, so the pane never keeps its own window alive.
        .close =
            [window = QPointer<HalvexModernUpdateWindow>(this)] {
                if (window)
                    window->close();
            },
        .releaseNotes = releaseNotes_,
    };
}

} // namespace halvex
