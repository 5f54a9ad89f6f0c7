/*
 * Wraps another RemoteFileCommands and forwards every call to it. Each call is written to the
 * record before it is forwarded and counted only after it returns, so a call that throws appears
 * in calls() but not in count(). Counting is also what triggers the hooks, which are keyed by the
 * kind of call and its number.
 */
#include "testing/RecordingFileCommands.h"

#include <cstdio>

namespace tervalane::testing {
namespace {

std::string describe(const CurlTransport::FileAction& action) {
    using Kind = CurlTransport::FileAction::Kind;
    const std::string path = action.path().display();
    switch (action.kind()) {
    case Kind::createDirectory:
        return "mkdir " + path;
    case Kind::remove:
        return (action.directory() ? "rmdir " : "delete ") + path;
    case Kind::rename:
        return "rename " + path + " " + action.destination().display();
    case Kind::permissions: {
        // The largest 64-bit value takes 22 octal digits, so 24 characters hold any mode with its
        // terminator. A mode of 420 decimal is written as "644".
        char mode[24];
        std::snprintf(mode, sizeof mode, "%llo", static_cast<unsigned long long>(action.mode()));
        return "chmod " + std::string(mode) + " " + path;
    }
    }
    return "unknown " + path;
}

bool isListing(const std::string& call) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return call.rfind("list ", 0) == 0;
}

} // namespace

void RecordingFileCommands::after(Call call, int k, std::function<void()> hook) {
    // A second hook for the same call and number replaces the first. Numbers count from the
    // object's creation, so a hook for a number already reached never runs.
    hooks_[{call, k}] = std::move(hook);
}

std::vector<std::string> RecordingFileCommands::commands() const {
    std::vector<std::string> commands;
    for (const std::string& call : calls_)
        if (!isListing(call))
            commands.push_back(call);
    return commands;
}

int RecordingFileCommands::count(Call call) const {
    const auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
}

std::vector<RemoteEntry> RecordingFileCommands::list(const RemotePath& folder,
                                                     const Connection& connection,
                                                     CancellationToken& token, bool allowNamesOnly,
                                                     bool requireModes) {
    calls_.push_back("list " + folder.display());
    std::vector<RemoteEntry> entries =
        inner_.list(folder, connection, token, allowNamesOnly, requireModes);
    // The hook runs after the entries were fetched, so what it changes on disk does not show in
    // this result.
    finished(Call::list);
    return entries;
}

void RecordingFileCommands::perform(const CurlTransport::FileAction& action,
                                    const Connection& connection, CancellationToken& token) {
    calls_.push_back(describe(action));
    inner_.perform(action, connection, token);
    finished(Call::command);
}

void RecordingFileCommands::finished(Call call) {
    const int k = ++counts_[call];
    const auto hook = hooks_.find({call, k});
    if (hook != hooks_.end()) {
        // The hook is moved out and erased before it runs, so it may register further hooks or
        // make calls through this object without disturbing the entry in use.
        const std::function<void()> run = std::move(hook->second);
        hooks_.erase(hook);
        run();
    }
}

} // namespace tervalane::testing
