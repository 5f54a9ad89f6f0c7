#pragma once

#include <string>

namespace tervalane::remoteEdit {

// Whether no existing component of the absolute path, standardized, is a
// symbolic link. Inside the application-support folder only the components
// below it count: that folder was resolved once at start-up, so a home or
// data folder reached through a link is the user's own choice. Elsewhere
// every component counts, as it does when there is no application-support
// folder. The check ends at the first component that does not exist. A
// relative path is never link-free.
bool isLinkFree(const std::string& path);

} // namespace tervalane::remoteEdit
