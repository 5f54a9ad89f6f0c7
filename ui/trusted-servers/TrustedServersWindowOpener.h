#pragma once

#include <QPointer>

namespace tervalane {

class TrustedServersWindow;
class WorkspaceModel;

// Opens the one Trusted SSH Servers window of the application over the
// root workspace, or brings it forward when it is open. Windows that want a
// server shown set the root's selectedTrustedSSHHost first.
class TrustedServersWindowOpener {
public:
    // The window's identifier among the application's windows.
    static constexpr const char* id = "trusted-servers";

    explicit TrustedServersWindowOpener(WorkspaceModel& root);
    ~TrustedServersWindowOpener();
    TrustedServersWindowOpener(const TrustedServersWindowOpener&) = delete;
    TrustedServersWindowOpener& operator=(const TrustedServersWindowOpener&) = delete;

    TrustedServersWindow& open();
    // The open window, or null.
    TrustedServersWindow* window() const;

private:
    WorkspaceModel& root_;
    QPointer<TrustedServersWindow> window_;
};

} // namespace tervalane
