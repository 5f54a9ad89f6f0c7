#pragma once

#include "testing/ChildProcess.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"

#include <memory>
#include <string>

namespace tervalane::testing {

// A private ssh-agent for one test; point SSH_AUTH_SOCK at socketPath() to
// use it. Never the user's own agent.
class SshAgent {
public:
    SshAgent();

    const std::string& socketPath() const { return socketPath_; }
    void add(const SshKey& key);

private:
    TemporaryFolder folder_;
    std::string socketPath_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace tervalane::testing
