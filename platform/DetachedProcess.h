#pragma once

#include <string>
#include <vector>

namespace tervalane::platform {

// Starts arguments[0], found on PATH, with the arguments as they are: no
// shell reads them. The child gets standard input from /dev/null and no
// descriptor of ours beyond standard output and error, every signal unblocked
// and at its default, and is reaped when it ends. 0 when it started, else
// the errno of the failed start.
int startDetachedProcess(const std::vector<std::string>& arguments);

} // namespace tervalane::platform
