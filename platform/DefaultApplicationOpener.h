#pragma once

#include <string>

namespace tervalane::platform {

// Hands a local file to the desktop's handler for its type, as a double-click
// in the file manager does: starts xdg-open from PATH with the absolute path
// as its one argument, without a shell. The child gets standard input from
// /dev/null and no other descriptor of ours beyond standard output and error.
// The handler applies its own trust rules. False when xdg-open cannot start;
// what the handler does later is not reported.
bool openWithDefaultApplication(const std::string& absolutePath);

} // namespace tervalane::platform
