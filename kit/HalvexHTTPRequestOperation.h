#pragma once

#include "kit/HalvexHTTPClient.h"

#include <cstdint>
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <string>

namespace halvex {

// One request on its own libcurl handles, run by one worker thread. The worker
// sees the response head, the body and the end of the transfer; cancel() may
// come from any thread at the same time, so every field below the lock is
// touched only under it, and the completion is called with the lock released.
class HalvexHTTPRequestOperation {
public:
    // url is the checked address; the operation owns it from here on.
    HalvexHTTPRequestOperation(CURLU* url, std::int64_t maximumBytes);
    ~HalvexHTTPRequestOperation();
    HalvexHTTPRequestOperation(const HalvexHTTPRequestOperation&) = delete;
    HalvexHTTPRequestOperation& operator=(const HalvexHTTPRequestOperation&) = delete;

    // Prepares the transfer; one that libcurl cannot set up fails in run().
    void begin(const HalvexHTTPRequest& request, const HalvexHTTPConfiguration& configuration,
               HalvexHTTPCompletion completion);
    // The worker thread's body: runs the transfer until the operation finished.
    void run();
    void cancel();

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onData(char* data, size_t size, size_t count, void* self);

    bool prepare(const HalvexHTTPRequest& request, const HalvexHTTPConfiguration& configuration);
    bool responseReceived();
    bool dataReceived(const char* data, size_t size);
    void taskCompleted(CURLcode code);
    void finish(HalvexHTTPResult result);
    bool finished();

    CURLU* url_;
    const std::string expectedURL_;
    const std::int64_t maximumBytes_;
    // Kept alive for libcurl, which reads them during the transfer.
    std::string requestBody_;
    curl_slist* headers_ = nullptr;
    curl_slist* connectTo_ = nullptr;
    CURL* easy_ = nullptr;
    // Lives as long as the operation, so cancel() can always wake the worker.
    CURLM* multi_ = nullptr;
    bool prepared_ = false;

    std::mutex lock_;
    HalvexHTTPCompletion completion_;
    std::optional<long> response_;
    std::string body_;
    bool completed_ = false;
    bool cancelled_ = false;
};

} // namespace halvex
