#include "kit/tests/WebServiceServer.h"

#include <charconv>
#include <chrono>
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

HalvexHTTPConfiguration WebServiceServer::configuration(const std::string& trusted) const {
    return {trusted, {"::127.0.0.1:" + std::to_string(port_)}};
}

} // namespace halvex::testing
