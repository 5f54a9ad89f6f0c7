#pragma once

#include <string>

namespace tervalane {

// Removes a drop's inbox folder on a worker thread, and only when it is one
// of the application's own drop folders, without following a link; a path
// anywhere else is left alone. Failures are not reported.
void removeDropInbox(const std::string& root);

} // namespace tervalane
