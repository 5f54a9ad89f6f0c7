#pragma once

#include "kit/HalvexProduct.h"
#include "kit/HalvexUpdate.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace halvex {

class HalvexUpdateService;

// The older update window of one found update. Nothing in this application
// creates one: its results appear in the Software Update window.
//
// Main thread only.
class HalvexUpdateWindow final : public QWidget {
    Q_OBJECT

public:
    HalvexUpdateWindow(HalvexProduct product, HalvexUpdate update,
                       std::shared_ptr<HalvexUpdateService> service);

    // Set once the window is about to close; nothing resets it.
    bool closing() const { return closing_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    HalvexProduct product_;
    HalvexUpdate update_;
    std::shared_ptr<HalvexUpdateService> service_;
    QLabel* status_ = nullptr;
    QPushButton* ignoreButton_ = nullptr;
    bool closing_ = false;
};

} // namespace halvex
