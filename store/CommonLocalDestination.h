#pragma once

#include <string>

namespace tervalane {

// The user's home folder and its "Desktop" and "Downloads" subfolders.
enum class CommonLocalDestination { home, desktop, downloads };

// The home folder from the user database, never from $HOME, so a changed
// environment cannot point the Go menu elsewhere. LocalPlaceError.homeUnavailable
// when there is no entry or its folder is not a clean absolute path.
std::string currentUserHome();

} // namespace tervalane
