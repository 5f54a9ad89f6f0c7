#pragma once

#include "kit/HalvexError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace halvex {

// Form fields by key.
using HalvexForm = std::map<std::string, std::string>;

struct HalvexHTTPResponse {
    long status = 0;
    std::string body;

    friend bool operator==(const HalvexHTTPResponse&, const HalvexHTTPResponse&) = default;
};

// The caller cancelled the request: not a failure to show anyone.
struct HalvexCancelled {
    friend bool operator==(const HalvexCancelled&, const HalvexCancelled&) = default;
};

using HalvexHTTPResult = std::variant<HalvexHTTPResponse, HalvexError, HalvexCancelled>;
using HalvexHTTPCompletion = std::function<void(HalvexHTTPResult)>;

// What goes on the wire, before any address check.
struct HalvexHTTPRequest {
    std::string url;
    std::string method;
    std::optional<std::string> contentType;
    std::string body;
};

// Obtained afresh for every request, so nothing is shared between two of them.
struct HalvexHTTPConfiguration {
    // Trust anchors in place of the system's store, for a test's own CA.
    std::string caFile;
    // libcurl "host:port:address:port" entries that send a connection for the
    // service's name elsewhere while TLS still checks that name.
    std::vector<std::string> connectTo;
};

class HalvexHTTPRequestOperation;

// A running request. It finishes exactly once through its completion, on the
// request's worker thread or on the thread that cancels it. Dropping the task
// cancels the request and waits for its worker to stop.
class HalvexHTTPTask {
public:
    HalvexHTTPTask() = default;
    HalvexHTTPTask(std::shared_ptr<HalvexHTTPRequestOperation> operation, std::thread worker);
    HalvexHTTPTask(HalvexHTTPTask&&) noexcept = default;
    HalvexHTTPTask& operator=(HalvexHTTPTask&& other) noexcept;
    ~HalvexHTTPTask();

    // Safe from any thread and any number of times.
    void cancel();

private:
    void stop();

    std::shared_ptr<HalvexHTTPRequestOperation> operation_;
    std::thread worker_;
};

// The kit's services reach the web service through this, so another transport
// can take the client's place.
class HalvexHTTPTransport {
public:
    virtual ~HalvexHTTPTransport() = default;
    virtual HalvexHTTPTask request(const std::string& url, const std::string& method,
                                   const std::optional<HalvexForm>& form, std::int64_t limit,
                                   HalvexHTTPCompletion completion) = 0;
};

// HTTPS to the maker's web service only: one configured host on the default
// port, no redirects followed, nothing stored between requests, and a body that
// would pass the caller's limit fails instead of being cut short.
class HalvexHTTPClient final : public HalvexHTTPTransport {
public:
    using MakeConfiguration = std::function<HalvexHTTPConfiguration()>;

    HalvexHTTPClient();
    explicit HalvexHTTPClient(MakeConfiguration makeConfiguration);

    // The service's host name, fixed when the kit is built.
    static std::string serviceHost();
    static std::string serviceURL(const std::string& path, const HalvexForm& query);
    static std::string formString(const HalvexForm& form);
    static HalvexHTTPRequest makeRequest(const std::string& url, const std::string& method,
                                         const std::optional<HalvexForm>& form);

    // Throw HalvexError, before anything is sent, when the address or the limit
    // is refused; every later outcome arrives through the completion.
    HalvexHTTPTask request(const std::string& url, const std::string& method,
                           const std::optional<HalvexForm>& form, std::int64_t limit,
                           HalvexHTTPCompletion completion) override;
    HalvexHTTPTask postJSON(std::string body, const std::string& url, std::int64_t limit,
                            HalvexHTTPCompletion completion);

private:
    HalvexHTTPTask perform(HalvexHTTPRequest request, std::int64_t limit,
                           HalvexHTTPCompletion completion);

    MakeConfiguration makeConfiguration_;
};

} // namespace halvex
