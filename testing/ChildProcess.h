#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tervalane::testing {

// A program started in its own process group with stdin from /dev/null and
// stdout and stderr appended to a log file. The destructor kills the whole
// group, so servers and whatever they forked go away even when a test fails.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
    // With stdin and stdout on the given descriptor (a connection, for
    // programs run the inetd way); stderr still goes to the log.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath, int standardIo);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False once the program has exited; reaps it.
    bool running();
    void stop();

private:
    pid_t pid_ = -1;
};

struct CommandResult {
    int exitCode = -1; // the exit status, or 128 + signal number
    std::string output;
    std::string errors;
};

// Runs a program to its end and collects what it wrote; a program still
// running after the limit is killed (exit code 128 + 9), so a hanging client
// fails its test instead of stalling the whole run.
CommandResult runCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));
// The same for a step a fixture cannot do without: an exit code other than 0
// throws std::runtime_error with "<what> failed: " and what the program wrote
// to stderr.
CommandResult runRequiredCommand(const std::vector<std::string>& argv, const std::string& what);

// The whole file, or an empty text when it cannot be read.
std::string readTextFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);

} // namespace tervalane::testing
