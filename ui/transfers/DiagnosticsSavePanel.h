#pragma once

#include "platform/Uuid.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

namespace tervalane {

class WorkspaceModel;

// Shows the workspace's request to save transfer diagnostics as a
// window-modal save dialog on window (Qt's own, not the desktop's: JSON
// files, the proposed name, a question before replacing a file) and gives
// the chosen file, or none, back to the model.
class DiagnosticsSavePanel final : public QObject {
    Q_OBJECT

public:
    DiagnosticsSavePanel(WorkspaceModel& model, QWidget& window);

    // The open dialog, if any.
    QFileDialog* shown() const { return dialog_.data(); }

private:
    void update();

    WorkspaceModel& model_;
    QWidget& window_;
    QPointer<QFileDialog> dialog_;
    std::optional<Uuid> shownRequest_;
};

} // namespace tervalane
