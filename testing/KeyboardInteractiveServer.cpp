/*
 * Turns the scripted rounds into a JSON configuration, starts the python server with it and takes
 * over the port that server reports. All the work happens in the constructor, so a constructed
 * object has a server that accepts connections; a failed start throws from there.
 */
#include "testing/KeyboardInteractiveServer.h"

#include <nlohmann/json.hpp>

namespace tervalane::testing {
namespace {

// The password the account reports: the answer of the first secret prompt,
// which is what a client that only knows a password will send.
std::string passwordOf(const KeyboardInteractiveServer::Options& options) {
    for (const auto& round : options.rounds)
        for (const auto& prompt : round.prompts)
            if (!prompt.echo)
                return prompt.answer;
    // Reached when there are no rounds or every prompt echoes; the account then reports an empty
    // password.
    return "";
}

} // namespace

KeyboardInteractiveServer::KeyboardInteractiveServer() : KeyboardInteractiveServer(Options()) {}

// The base class is built first, so folder() already exists when the host key is generated into
// it.
KeyboardInteractiveServer::KeyboardInteractiveServer(const Options& options)
    : LoopbackServer({options.user, passwordOf(options)}),
      hostKey_(generateSshKey(folder().file("host_ed25519"))) {
    setRemoteHome("/");
    nlohmann::json rounds = nlohmann::json::array();
    for (const auto& round : options.rounds) {
        nlohmann::json prompts = nlohmann::json::array();
        for (const auto& prompt : round.prompts)
            prompts.push_back(
                {{"text", prompt.text}, {"echo", prompt.echo}, {"answer", prompt.answer}});
        rounds.push_back(
            {{"name", round.name}, {"instruction", round.instruction}, {"prompts", prompts}});
    }
    const std::string portFile = folder().file("port");
    // The delay is passed in seconds as a fraction: 250 ms becomes 0.25, because dividing by
    // 1000.0 avoids integer division.
    nlohmann::json config = {{"host_key", hostKey_.privatePath},
                             {"root", root()},
                             {"user", options.user},
                             {"rounds", rounds},
                             {"delay_seconds", options.delayBeforeRound.count() / 1000.0},
                             {"port_file", portFile}};
    const std::string configPath = folder().file("server.json");
    writeTextFile(configPath, config.dump(2));
    setPort(launchAndReadPort(
        {TERVALANE_PYTHON, TERVALANE_TESTING_SCRIPTS "/keyboard_interactive_server.py", configPath},
        portFile));
}

} // namespace tervalane::testing
