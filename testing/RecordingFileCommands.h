#pragma once

#include "transfer/core/RemoteFileCommands.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tervalane::testing {

// The real file commands, with a record of every call and hooks that run
// between two calls (changing a file on disk, cancelling the token).
class RecordingFileCommands : public RemoteFileCommands {
public:
    enum class Call { list, command };

    explicit RecordingFileCommands(RemoteFileCommands& inner = RemoteFileCommands::curl())
        : inner_(inner) {}

    // Runs once, right after the k-th call (from 1) of that kind succeeded.
    void after(Call call, int k, std::function<void()> hook);

    // Every call as it was made, failed ones included: "list /a" for a
    // listing, and "chmod 644 /a", "delete /a", "rmdir /a", "mkdir /a" or
    // "rename /a /b" for commands.
    const std::vector<std::string>& calls() const { return calls_; }
    // The commands alone, in order.
    std::vector<std::string> commands() const;
    // The calls of that kind that succeeded.
    int count(Call call) const;

    std::vector<RemoteEntry> list(const RemotePath& folder, const Connection& connection,
                                  CancellationToken& token, bool allowNamesOnly,
                                  bool requireModes) override;
    void perform(const CurlTransport::FileAction& action, const Connection& connection,
                 CancellationToken& token) override;

private:
    void finished(Call call);

    RemoteFileCommands& inner_;
    std::vector<std::string> calls_;
    std::map<Call, int> counts_;
    std::map<std::pair<Call, int>, std::function<void()>> hooks_;
};

} // namespace tervalane::testing
