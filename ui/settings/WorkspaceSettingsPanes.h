#pragma once

class QWidget;

namespace tervalane {

class WorkspaceModel;

// The General, Transfers and Files panes of the settings window over the
// root workspace. Each control is named for the user-defaults key its
// setting is stored under.
QWidget* generalSettingsPane(WorkspaceModel& model);
QWidget* transferSettingsPane(WorkspaceModel& model);
QWidget* fileSettingsPane(WorkspaceModel& model);

} // namespace tervalane
