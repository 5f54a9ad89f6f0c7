#pragma once

#include "ui/sites/SitesWindowModel.h"

#include <QPointer>

namespace tervalane {

class SitesWindow;
class WorkspaceModel;

// Opens the one "Tervalane Sites" window of the application for a
// workspace, or brings it forward; bound to another workspace, it starts
// afresh.
class SitesWindowOpener {
public:
    // The window's identifier among the application's windows.
    static constexpr const char* id = "sites";

    explicit SitesWindowOpener(SitesWindowModel::Windows windows);
    ~SitesWindowOpener();
    SitesWindowOpener(const SitesWindowOpener&) = delete;
    SitesWindowOpener& operator=(const SitesWindowOpener&) = delete;

    SitesWindow& open(WorkspaceModel& workspace);
    SitesWindow* window() const;

private:
    SitesWindowModel::Windows windows_;
    QPointer<SitesWindow> window_;
    QPointer<WorkspaceModel> workspace_;
};

} // namespace tervalane
