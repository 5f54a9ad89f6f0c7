/*
 * Runs ssh-agent as a child process on a socket inside the object's own temporary folder and loads
 * keys into it with ssh-add. The constructor returns only once the socket exists, so add() can
 * follow immediately.
 */
#include "testing/SshAgent.h"

#include <chrono>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace tervalane::testing {

SshAgent::SshAgent() : socketPath_(folder_.file("agent.sock")) {
    const std::string log = folder_.file("agent.log");
    // With -D the agent stays in the foreground, so process_ tracks the agent itself rather than a
    // parent that forks and exits.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"ssh-agent", "-D", "-a", socketPath_}, log);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat status {};
    // Polls every 5 ms, giving up after 10 seconds or as soon as the agent exits.
    while (stat(socketPath_.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        if (!process_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("ssh-agent did not start: " + readTextFile(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SshAgent::add(const SshKey& key) {
    if (!key.passphrase.empty())
        throw std::invalid_argument("the agent takes unprotected keys only (no passphrase prompt)");
    runRequiredCommand({"env", "SSH_AUTH_SOCK=" + socketPath_, "ssh-add", "-q", key.privatePath},
                       "ssh-add");
}

} // namespace tervalane::testing
