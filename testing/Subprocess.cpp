/*
 * Spawns a program with its standard output connected to a pipe, collects everything it writes,
 * then reaps it and reports the exit status. Standard error and standard input stay those of the
 * caller.
 */
#include "testing/Subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tervalane::testing {

ProcessResult runProgram(const std::string& path, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // standard output does not inherit that flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read loop below would never see end of file.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + path);
    }

    ProcessResult result;
    char buffer[4096];
    ssize_t count;
    // Draining before waitpid matters: a child that fills the pipe would block and never exit.
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal leaves exitStatus at -1.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace tervalane::testing
