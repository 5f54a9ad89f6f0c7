/*
 * Runs the Python test server as a child process and talks to it through files in a temporary
 * folder. Replies go in as one JSON file per route, marker files show and end a held reply, and
 * the server's request logs are read back. The constructor returns only once the port is known, so
 * configuration() can rely on it.
 */
#include "kit/tests/WebServiceServer.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace halvex::testing {

using tervalane::testing::readTextFile;
using tervalane::testing::writeTextFile;

// folder_ is declared before process_, so the folder exists when the child starts and is removed
// only after process_ is destroyed.
WebServiceServer::WebServiceServer(const std::string& certificateHost)
    : process_({"python3", TERVALANE_WEB_SERVICE_SERVER, folder_.path(), certificateHost},
               folder_.file("server.log")) {
    // The server prints its port as the log's first line once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string log;
    // Waiting for the newline keeps a half-written port number from being read.
    while ((log = readTextFile(folder_.file("server.log"))).find('\n') == std::string::npos) {
        // A child that has exited ends the wait at once instead of after 30 seconds.
        if (!process_.running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the web service test server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto [end, error] = std::from_chars(log.data(), log.data() + log.size(), port_);
    // Parsing has to stop exactly at the newline, so a first line with anything after the digits,
    // such as an error message, is refused.
    if (error != std::errc() || *end != '\n' || port_ <= 0)
        throw std::runtime_error("the web service test server did not start: " + log);
}

void WebServiceServer::script(const std::string& name, int status, const std::string& body,
                              bool hold) {
    // A new hold must wait for its own release, not an earlier one.
    if (hold)
        std::filesystem::remove(folder_.file("replies/" + name + ".release"));
    // Replaces whatever queue the route had with this single reply.
    queueReplies(name, nlohmann::json::array(
                           {{{"status", status}, {"body", body}, {"hold", hold}}}));
}

std::string WebServiceServer::requests() const {
    return std::filesystem::exists(folder_.file("requests.log"))
               ? readTextFile(folder_.file("requests.log"))
               : std::string();
}

HalvexHTTPConfiguration WebServiceServer::configuration(const std::string& trusted) const {
    // The two empty fields before the address stand for any host and any port.
    return {trusted, {"::127.0.0.1:" + std::to_string(port_)}};
}

} // namespace halvex::testing

namespace halvex::testing {

void WebServiceServer::queueReplies(const std::string& route, const nlohmann::json& replies) const {
    // Written aside and moved, so the server never reads half a queue.
    const std::string queue = folder_.file("replies/" + route + ".json");
    writeTextFile(queue + ".next", replies.dump());
    // Both names are in the same folder, so the rename replaces the old queue in one step.
    std::filesystem::rename(queue + ".next", queue);
}

std::vector<nlohmann::json> WebServiceServer::requests(const std::string& route) const {
    std::vector<nlohmann::json> seen;
    std::istringstream lines(readTextFile(folder_.file("requests.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json request = nlohmann::json::parse(line);
        // A request without a path gets a null one here, which matches no route.
        if (request["path"] == "/postback/" + route)
            seen.push_back(std::move(request));
    }
    return seen;
}

bool WebServiceServer::holding(const std::string& route) const {
    // This class never writes the .held file; it comes from the server's side.
    return std::filesystem::exists(folder_.file("replies/" + route + ".held"));
}

void WebServiceServer::release(const std::string& route) const {
    // The file's presence is the signal, not its content; script() removes it before a new hold.
    writeTextFile(folder_.file("replies/" + route + ".release"), "");
}

} // namespace halvex::testing
