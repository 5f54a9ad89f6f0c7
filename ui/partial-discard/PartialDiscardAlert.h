#pragma once

#include "platform/Uuid.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

namespace tervalane {

class WorkspaceModel;

// Shows the workspace's request to confirm discarding a partial download as
// a window-modal alert on window, and gives the answer back to the model.
// "Discard Partial Download" comes first, "Cancel" second; neither is the
// default, so Return confirms nothing, and Escape cancels.
class PartialDiscardAlert final : public QObject {
    Q_OBJECT

public:
    PartialDiscardAlert(WorkspaceModel& model, QWidget& window);

    // The open alert, if any.
    QDialog* shown() const { return dialog_.data(); }

private:
    void update();

    WorkspaceModel& model_;
    QWidget& window_;
    QPointer<QDialog> dialog_;
    std::optional<Uuid> shownRequest_;
};

} // namespace tervalane
