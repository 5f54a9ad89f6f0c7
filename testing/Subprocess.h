#pragma once

#include <string>
#include <vector>

namespace tervalane::testing {

struct ProcessResult {
    int exitStatus = -1; // -1 when the program did not exit normally
    std::string output;  // everything written to standard output
};

// Runs a program without a shell and waits for it.
ProcessResult runProgram(const std::string& path, const std::vector<std::string>& arguments = {});

} // namespace tervalane::testing
