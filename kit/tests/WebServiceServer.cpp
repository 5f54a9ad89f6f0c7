#include "kit/tests/WebServiceServer.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace halvex::testing {

using tervalane::testing::readTextFile;

WebServiceServer::WebServiceServer(const std::string& certificateHost)
    : process_({"python3", TERVALANE_WEB_SERVICE_SERVER, folder_.path(), certificateHost},
               folder_.file("server.log")) {
    // The server prints its port as the log's first line once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string log;
    while ((log = readTextFile(folder_.file("server.log"))).find('\n') == std::string::npos) {
        if (!process_.running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the web service test server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto [end, error] = std::from_chars(log.data(), log.data() + log.size(), port_);
    if (error != std::errc() || *end != '\n' || port_ <= 0)
        throw std::runtime_error("the web service test server did not start: " + log);
}

void WebServiceServer::script(const std::string& name, int status, const std::string& body,
                              bool hold) {
    using tervalane::testing::writeTextFile;
    if (hold)
        writeTextFile(folder_.file(name + ".hold"), "");
    writeTextFile(folder_.file(name + ".status"), std::to_string(status));
    writeTextFile(folder_.file(name + ".body"), body);
}

void WebServiceServer::release(const std::string& name) {
    std::filesystem::remove(folder_.file(name + ".hold"));
}

bool WebServiceServer::held(const std::string& name) const {
    return std::filesystem::exists(folder_.file(name + ".held"));
}

std::string WebServiceServer::requests() const {
    return std::filesystem::exists(folder_.file("requests.log"))
               ? readTextFile(folder_.file("requests.log"))
               : std::string();
}

HalvexHTTPConfiguration WebServiceServer::configuration(const std::string& trusted) const {
    return {trusted, {"::127.0.0.1:" + std::to_string(port_)}};
}

} // namespace halvex::testing
