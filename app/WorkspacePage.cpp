#include "app/WorkspacePage.h"

#include "ui/main/SheetCoordinator.h"

#include <QVBoxLayout>

namespace tervalane::app {

WorkspacePage::WorkspacePage(WorkspaceModel& workspace, const Openers& openers, QWidget* parent)
    : QWidget(parent), commands_(workspace) {
    commands_.setAuxiliaryWindowOpener(openers.auxiliary);
    window_ = new MainWindow(workspace, commands_);
    window_->setWindowFlags(Qt::Widget);
    window_->sheets().setTrustedServersOpener(openers.trustedServers);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window_);
    // The tab and the frame show the workspace's own title.
    setWindowTitle(window_->windowTitle());
    connect(window_, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
}

WorkspacePage::~WorkspacePage() {
    // The window uses the commands until it is gone.
    delete window_;
}

} // namespace tervalane::app
