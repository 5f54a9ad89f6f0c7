#pragma once

#include <functional>
#include <string>

namespace halvex::testing {

// Runs body in a forked child that ends with body's result, or by the signal
// it dies of; the test process itself never takes the signal.
struct ChildEnd {
    int exitCode = -1; // -1 when it died by a signal
    int signal = 0;    // 0 when it exited
};
ChildEnd runInChild(const std::function<int()>& body);

// Faults by writing to a page that allows no access, in a function of its
// own so that a backtrace can name it.
[[noreturn]] void writeToAProtectedPage();

// The signal handler's own view of a file: exactly its bytes.
std::string fileBytes(const std::string& path);

} // namespace halvex::testing
