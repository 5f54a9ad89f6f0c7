#pragma once

#include "testing/LoopbackServer.h"
#include "testing/SshKeys.h"

#include <chrono>
#include <string>
#include <vector>

namespace tervalane::testing {

struct KeyboardInteractivePrompt {
    std::string text;
    bool echo = false;  // whether the answer may be shown while typed
    std::string answer; // what the server accepts
};

struct KeyboardInteractiveRound {
    std::string name;
    std::string instruction;
    std::vector<KeyboardInteractivePrompt> prompts;
};

// An SSH server scripted with asyncssh that signs account().user in by
// keyboard-interactive rounds only: each round's answers must match, then
// the next round follows; a wrong answer ends the sign-in. SFTP shows
// root() as "/". The log records every round sent and answered.
class KeyboardInteractiveServer : public LoopbackServer {
public:
    struct Options {
        std::string user = "tester";
        // By default one round with one secret "Password: " prompt, answered
        // by the password, which is what libcurl's own prompt handler does.
        std::vector<KeyboardInteractiveRound> rounds = {
            {"", "", {{"Password: ", false, "s3cret-pw"}}}};
        // Waited before each round is sent: a slow server.
        std::chrono::milliseconds delayBeforeRound{0};
    };

    KeyboardInteractiveServer();
    explicit KeyboardInteractiveServer(const Options& options);

    const SshKey& hostKey() const { return hostKey_; }
    std::string knownHosts() const { return knownHostsLine(host, port(), hostKey_); }

private:
    SshKey hostKey_;
};

} // namespace tervalane::testing
