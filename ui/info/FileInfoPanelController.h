#pragma once

#include "workspace/FileInfoRequest.h"
#include "workspace/WorkspaceWindow.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace tervalane {

// The Get Info panel of one workspace: one parentless window, made on the
// first show, placed once beside its owner and then left where the user
// puts it, its content rebuilt for every request. It belongs to one owner
// page at a time and closes when that page (a tab or a frame) closes.
class FileInfoPanelController final : public QObject, public FileInfoPresenter {
    Q_OBJECT

public:
    static constexpr int width = 420;
    static constexpr int height = 440;

    FileInfoPanelController();
    ~FileInfoPanelController() override;

    // Nothing while the owner is not visible.
    void show(const FileInfoRequest& request, WorkspaceWindow* window) override;

    // The panel, once made.
    QWidget* panel() const { return panel_.get(); }
    WorkspaceWindow* owner() const { return owner_.data(); }

private:
    void makePanel(WorkspaceWindow& owner);
    void ownerClosing();

    std::unique_ptr<QWidget> panel_;
    QPointer<WorkspaceWindow> owner_;
    QMetaObject::Connection closing_;
    QMetaObject::Connection gone_;
};

} // namespace tervalane
