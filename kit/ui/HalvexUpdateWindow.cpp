/*
 * Shows one found update as selectable text above a button that ignores its version. The button
 * records the version with the service and then closes the window; that close, like one from the
 * title bar, goes through closeEvent.
 */
#include "kit/ui/HalvexUpdateWindow.h"

#include "kit/HalvexUpdateService.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace halvex {

HalvexUpdateWindow::HalvexUpdateWindow(HalvexProduct product, HalvexUpdate update,
                                       std::shared_ptr<HalvexUpdateService> service)
    : QWidget(nullptr, Qt::Window), product_(std::move(product)), update_(std::move(update)),
      service_(std::move(service)), status_(new QLabel) {
    setWindowTitle(tr("Software Update"));
    QFont font = status_->font();
    font.setPointSize(13);
    status_->setFont(font);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    status_->setText(tr("%1 %2 is available.")
                         .arg(QString::fromStdString(product_.displayName),
                              QString::fromStdString(update_.version)));
    ignoreButton_ = new QPushButton(tr("Ignore This Version"));
    connect(ignoreButton_, &QPushButton::clicked, this, [this] {
        service_->ignore(update_.version, true);
        close();
    });
    auto* layout = new QVBoxLayout(this);
    // Both widgets were made without a parent; adding them to the layout hands them to this
    // window, which deletes them.
    layout->addWidget(status_);
    layout->addWidget(ignoreButton_);
}

void HalvexUpdateWindow::closeEvent(QCloseEvent* event) {
    // Set before the base handler, so code that runs during the close already sees closing() as
    // true.
    closing_ = true;
    QWidget::closeEvent(event);
}

} // namespace halvex
