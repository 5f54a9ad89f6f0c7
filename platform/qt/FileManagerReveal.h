#pragma once

#include <string>

namespace tervalane::platform {

// Asks the desktop's file manager to show a local item selected in its
// folder (org.freedesktop.FileManager1.ShowItems on the session bus). Where
// no file manager answers, the folder holding the item is opened with the
// desktop's handler instead. Returns at once; main thread only.
void showInFileManager(const std::string& absolutePath);

} // namespace tervalane::platform
