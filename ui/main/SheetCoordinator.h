#pragma once

#include "platform/Uuid.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace tervalane {

class WorkspaceModel;

// Presents the window-modal surfaces of one workspace window, one at a
// time: each is shown while its workspace value is set, closed when the
// value is cleared, and replaced when the value takes another identity. A
// value set while another surface is up waits until that one has closed;
// then the first waiting one in the order below comes up.
class SheetCoordinator final : public QObject {
    Q_OBJECT

public:
    // In the order the surfaces are attached to the window.
    enum class Surface {
        goToFolder,
        connect,
        fileOperation,
        permissions,
        upload,
        conflictReview,
        uploadRecovery,
        error
    };

    SheetCoordinator(WorkspaceModel& model, QWidget& window);
    ~SheetCoordinator() override;

    // Brings the surfaces in line with the workspace's values.
    void update();

    // The surface shown now, or none.
    QDialog* presented() const;
    std::optional<Surface> presentedSurface() const;
    // How the connect sheet's "Review Trusted Servers…" opens the
    // trusted-servers window; without one the button is not offered.
    void setTrustedServersOpener(std::function<void()> opener);

private:
    struct Wish {
        Surface surface;
        // The value's identity, for the surfaces whose value has one.
        std::optional<Uuid> identity;
        friend bool operator==(const Wish&, const Wish&) = default;
    };

    // The value of a surface, when it is set.
    std::optional<Wish> wish(Surface surface) const;
    void present(const Wish& wish);
    QDialog* makeDialog(Surface surface);
    void dismissed(QDialog* dialog, Wish wish);

    WorkspaceModel& model_;
    QWidget& window_;
    QPointer<QDialog> dialog_;
    std::optional<Wish> shown_;
    bool updating_ = false;
    std::function<void()> openTrustedServers_;
};

} // namespace tervalane
