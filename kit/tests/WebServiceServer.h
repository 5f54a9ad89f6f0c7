#pragma once

#include "kit/HalvexHTTPClient.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace halvex::testing {

// The scripted HTTPS server of web_service_server.py on 127.0.0.1, with its own
// CA, holding a certificate for certificateHost (the service's host unless a
// test wants a mismatch). It ends with the object.
class WebServiceServer {
public:
    explicit WebServiceServer(const std::string& certificateHost = HalvexHTTPClient::serviceHost());
    WebServiceServer(const WebServiceServer&) = delete;
    WebServiceServer& operator=(const WebServiceServer&) = delete;

    int port() const { return port_; }
    std::string caFile() const { return folder_.file("ca.pem"); }
    std::string file(const std::string& name) const { return folder_.file(name); }
    // The one reply of "/postback/" followed by name; a held one waits until
    // release(name). Every request line so far, one a line.
    void script(const std::string& name, int status, const std::string& body, bool hold = false);
    std::string requests() const;
    // Every connection, to any host and port, lands here; TLS trusts caFile.
    HalvexHTTPConfiguration configuration(const std::string& trusted) const;
    HalvexHTTPConfiguration configuration() const { return configuration(caFile()); }

    // The scripted "/postback/" routes, by their last path segment
    // ("versioncheck.php"): the replies a route gives in order (the last one
    // repeats; see web_service_server.py), the requests they received, and a
    // reply held until it is released.
    void queueReplies(const std::string& route, const nlohmann::json& replies) const;
    std::vector<nlohmann::json> requests(const std::string& route) const;
    bool holding(const std::string& route) const;
    void release(const std::string& route) const;

private:
    tervalane::testing::TemporaryFolder folder_;
    tervalane::testing::ChildProcess process_;
    int port_ = 0;
};

} // namespace halvex::testing
