#pragma once

#include "ui/settings/SettingsForm.h"

#include <functional>

class QProgressBar;
class QPushButton;

namespace tervalane {

// The Security pane: the trusted servers, the connection log and clearing
// the recent connections, whose confirmation and work belong to the window.
class SecuritySettingsPane final : public SettingsForm {
    Q_OBJECT

public:
    // Opens a window; none while that window cannot open, which disables its
    // button.
    struct Openers {
        std::function<void()> trustedServers;
        std::function<void()> log;
    };

    SecuritySettingsPane(WorkspaceModel& model, Openers openers, QWidget* parent = nullptr);

    // While a clear runs its button is off and a small indicator turns.
    void setClearing(bool clearing);

signals:
    void clearRequested();

private:
    void showState();

    WorkspaceModel& model_;
    bool clearing_ = false;
    QPushButton* clear_;
    QProgressBar* progress_;
};

} // namespace tervalane
