/*
 * Starts programs in process groups of their own and kills by group, so helpers they fork go with
 * them. Both the long-lived ChildProcess and the one-shot runCommand prepare the standard streams
 * as file actions and hand them to spawn. ChildProcess keeps the pid until stop has killed and
 * reaped it; runCommand gathers both output streams first and reaps at the end. The pid must stay
 * unreaped until the group is killed, or its number could belong to someone else.
 */
#include "testing/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tervalane::testing {
namespace {

// The pointers refer into argv's strings, so argv must outlive their use. The closing null is how
// the spawned program's argument list ends.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A program ended by signal 9 gives 137, the way a shell reports it.
int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// posix_spawnp with the child in a new process group; the file actions wire
// up its standard streams.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
    if (argv.empty())
        throw std::invalid_argument("no program to start");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group numbered like the child's own pid, which is what makes kill(-pid)
    // reach the child and its helpers.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored SIGPIPE would be inherited through exec; the reset gives the child the usual
    // behaviour whatever this process has set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    auto pointers = argumentPointers(argv);
    pid_t pid = -1;
    // The error is the return value, not errno. The child gets this process's current environment.
    int error = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath)
    : ChildProcess(argv, logPath, -1) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath,
                           int standardIo) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // The order of the actions counts: stderr is opened on the log first, so that stdout can be
    // made a copy of it in the other branch.
    if (standardIo >= 0) {
        posix_spawn_file_actions_adddup2(&actions, standardIo, 0);
        posix_spawn_file_actions_adddup2(&actions, standardIo, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    try {
        pid_ = spawn(argv, actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    // Looks without reaping, so the group id stays ours until stop() has
    // killed what the program left behind.
    siginfo_t info{};
    // With WNOHANG the call also succeeds when nothing has exited, and then leaves si_pid at 0;
    // that is the running case.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0)
        return true;
    stop();
    return false;
}

void ChildProcess::stop() {
    if (pid_ <= 0)
        return;
    // Test servers keep nothing worth a graceful shutdown; killing at once
    // keeps every test's tear-down short.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Clearing the pid makes a second stop, such as the destructor's, do nothing and keeps a
    // reaped number from being signalled.
    pid_ = -1;
}

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made on 1 and 2 stay
    // open there.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    try {
        pid = spawn(argv, actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the reads below would never see the end of the output.
    close(out[1]);
    close(err[1]);

    CommandResult result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    // Both pipes are watched together, because a program blocked on a full stderr pipe would never
    // finish its stdout.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        // After the kill, one second without data ends the wait, since a process outside the group
        // may still hold a pipe open.
        int ready = poll(fds, 2, killed ? 1000 : static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (killed)
                break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as an event too, so that the read gets to see the end of the
            // stream.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream drops out while the
                // other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (!killed)
        kill(-pid, SIGKILL); // helpers the program left behind in its group
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = exitCodeOf(status);
    return result;
}

CommandResult runRequiredCommand(const std::vector<std::string>& argv, const std::string& what) {
    CommandResult result = runCommand(argv);
    if (result.exitCode != 0)
        throw std::runtime_error(what + " failed: " + result.errors);
    return result;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace tervalane::testing
