#include "platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tervalane::platform {

namespace {

// Owns the spawn attributes' file actions for one start.
class FileActions {
public:
    FileActions() { valid_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (valid_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // Standard input from /dev/null, and every descriptor above standard
    // error closed: a library descriptor opened without close-on-exec must
    // not reach the child either.
    bool prepare() {
        return valid_ &&
               posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool valid_ = false;
};

// Signals this process blocks (to read them in its event loop) or ignores
// are back to their defaults in the child.
class SpawnAttributes {
public:
    SpawnAttributes() { valid_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (valid_)
            posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool prepare() {
        sigset_t none;
        sigset_t every;
        return valid_ && sigemptyset(&none) == 0 && sigfillset(&every) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &every) == 0 &&
               posix_spawnattr_setflags(&attributes_,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool valid_ = false;
};

} // namespace

int startDetachedProcess(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty())
        return ENOENT;
    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.prepare() || !attributes.prepare())
        return ENOMEM;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int failed = posix_spawnp(&child, argv.front(), actions.get(), attributes.get(),
                                        argv.data(), environ))
        return failed;
    // The child may run for long; reap it off the caller's thread so it
    // never stays a zombie.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

} // namespace tervalane::platform
