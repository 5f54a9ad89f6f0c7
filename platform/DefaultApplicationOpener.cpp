#include "platform/DefaultApplicationOpener.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tervalane::platform {

namespace {

// Owns the spawn attributes' file actions for one launch.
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
    // not reach the handler either.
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

} // namespace

bool openWithDefaultApplication(const std::string& absolutePath) {
    if (!absolutePath.starts_with('/'))
        return false;
    FileActions actions;
    if (!actions.prepare())
        return false;
    std::string program = "xdg-open";
    // A path beginning with "-" cannot arrive here: it is absolute.
    char* arguments[] = {program.data(), const_cast<char*>(absolutePath.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), actions.get(), nullptr, arguments, environ) != 0)
        return false;
    // xdg-open may wait for the handler; reap it off the caller's thread so
    // it never stays a zombie.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace tervalane::platform
