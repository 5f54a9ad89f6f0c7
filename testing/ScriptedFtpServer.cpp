/*
 * Translates Options into a JSON file and starts the Python server with it. The two processes then
 * communicate through files in the test folder: the script's port comes back through one,
 * release() signals through another, and held() reads the log.
 */
#include "testing/ScriptedFtpServer.h"

#include <nlohmann/json.hpp>

namespace tervalane::testing {
namespace {

// These strings go into the JSON as each fault's "kind", so they must stay in step with what the
// script understands.
const char* kindName(TransferFault::Kind kind) {
    switch (kind) {
    case TransferFault::Kind::grow:
        return "grow";
    case TransferFault::Kind::stall:
        return "stall";
    case TransferFault::Kind::abort:
        return "abort";
    case TransferFault::Kind::hold:
        return "hold";
    }
    return "";
}

} // namespace

ScriptedFtpServer::ScriptedFtpServer() : ScriptedFtpServer(Options()) {}

ScriptedFtpServer::ScriptedFtpServer(const Options& options)
    : LoopbackServer({"tester", "s3cret-pw"}), releaseFile_(folder().file("release")) {
    setRemoteHome("/");
    // Starting from json::array() makes an empty list come out as [] rather than null.
    nlohmann::json replies = nlohmann::json::array();
    for (const auto& rule : options.replies)
        replies.push_back(
            {{"command", rule.command}, {"reply", rule.reply}, {"times", rule.times}});
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& fault : options.faults)
        faults.push_back(
            {{"name", fault.name}, {"kind", kindName(fault.kind)}, {"bytes", fault.bytes}});
    // The port is not chosen here: the script is told where to report it, and launchAndReadPort()
    // waits on the same path.
    const std::string portFile = folder().file("port");
    nlohmann::json config = {{"root", root()},
                             {"user", account().user},
                             {"password", account().password},
                             {"greeting", options.greeting},
                             {"replies", replies},
                             {"faults", faults},
                             {"names_only_list", options.namesOnlyList},
                             {"hide_dot_files", options.hideDotFiles},
                             {"answers_mlst", options.answersMLST},
                             {"listing_reply", options.listingReply},
                             {"listings", options.listings},
                             {"listing_bytes", options.listingBytes},
                             {"unique_facts", options.uniqueFacts},
                             {"listing_pauses", options.listingPauses},
                             {"port_file", portFile},
                             {"release_file", releaseFile_}};
    const std::string configPath = folder().file("server.json");
    writeTextFile(configPath, config.dump(2));
    setPort(launchAndReadPort(
        {TERVALANE_PYTHON, TERVALANE_TESTING_SCRIPTS "/scripted_ftp_server.py", configPath},
        portFile));
}

bool ScriptedFtpServer::held() const {
    // The log keeps its earlier lines, so this stays true after release().
    return log().find("holding after") != std::string::npos;
}

void ScriptedFtpServer::release() const {
    // An empty file is enough, since the script was given this path as release_file. Nothing here
    // removes it, so transfers held later go on as well.
    writeTextFile(releaseFile_, "");
}

} // namespace tervalane::testing
