/*
 * Carries one HTTPS transfer from setup to a single result, using a libcurl multi handle driven by
 * a worker thread. begin() stores the completion and configures the handles, and must return
 * before run() starts. While run() loops, libcurl calls back with header lines and data, which
 * fill response_ and body_. Every outcome goes through finish(), where the first caller wins.
 * Because cancel() may come from another thread, lock_ guards the completion, the flags, the
 * status and the body.
 */
#include "kit/HalvexHTTPRequestOperation.h"

#include <utility>

namespace halvex {

namespace {

const char* const invalidResponse = "Halvex returned an invalid response.";
const char* const tooMuchData = "Halvex returned more data than expected.";
const char* const unreachable =
    "The Halvex service could not be reached. Check your connection and try again.";
const char* const incompleteResponse = "Halvex returned an incomplete response.";

// No read of the body may wait longer than this, and no request may take
// longer than the second figure in all.
constexpr long idleSeconds = 30;
constexpr long totalSeconds = 35;

// Taken from the parsed handle so that it has libcurl's own spelling when it is later compared
// with the effective address.
std::string fullURL(CURLU* url) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK)
        return {};
    std::string result(text);
    curl_free(text);
    return result;
}

} // namespace

HalvexHTTPRequestOperation::HalvexHTTPRequestOperation(CURLU* url, std::int64_t maximumBytes)
    : url_(url), expectedURL_(fullURL(url)), maximumBytes_(maximumBytes) {}

// The easy handle leaves the multi handle before either is destroyed, and the lists and address it
// refers to are freed after it. After a normal run easy_ is already null.
HalvexHTTPRequestOperation::~HalvexHTTPRequestOperation() {
    if (easy_) {
        if (multi_)
            curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
    }
    if (multi_)
        curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(connectTo_);
    curl_url_cleanup(url_);
}

void HalvexHTTPRequestOperation::begin(const HalvexHTTPRequest& request,
                                       const HalvexHTTPConfiguration& configuration,
                                       HalvexHTTPCompletion completion) {
    {
        std::lock_guard guard(lock_);
        completion_ = std::move(completion);
    }
    // A failed setup is only remembered here; run() reports it, so the completion is not called
    // from inside begin().
    prepared_ = prepare(request, configuration);
}

bool HalvexHTTPRequestOperation::prepare(const HalvexHTTPRequest& request,
                                         const HalvexHTTPConfiguration& configuration) {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_)
        return false;

    bool ok = true;
    // After the first failure no further option is set, and the final return reports it. The value
    // is passed on in its own type, so numeric options need long literals such as 0L.
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    };
    set(CURLOPT_CURLU, url_);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // A proxy's CONNECT answer is not the service's response.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    set(CURLOPT_CONNECTTIMEOUT, idleSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, idleSeconds);
    set(CURLOPT_TIMEOUT, totalSeconds);
    if (!configuration.caFile.empty())
        set(CURLOPT_CAINFO, configuration.caFile.c_str());
    for (const auto& entry : configuration.connectTo) {
        // On failure libcurl returns null and leaves the old list intact, so the old pointer is
        // kept for the destructor to free.
        curl_slist* grown = curl_slist_append(connectTo_, entry.c_str());
        ok = ok && grown;
        if (grown)
            connectTo_ = grown;
    }
    if (connectTo_)
        set(CURLOPT_CONNECT_TO, connectTo_);

    // libcurl would add a form type of its own to any body, and an Expect
    // header that stalls larger posts: the request's own headers are all.
    std::string contentType =
        request.contentType ? "Content-Type: " + *request.contentType : "Content-Type:";
    // A header name with nothing after its colon tells libcurl to leave that header out.
    for (const std::string& header : {contentType, std::string("Expect:")}) {
        curl_slist* grown = curl_slist_append(headers_, header.c_str());
        ok = ok && grown;
        if (grown)
            headers_ = grown;
    }
    set(CURLOPT_HTTPHEADER, headers_);

    const bool hasBody = request.contentType.has_value();
    // A GET with a content type takes the other branch, which sends the body and restores the
    // method name. A DELETE without one sets just its name and sends no body, and a POST without
    // one sends an empty body.
    if (request.method == "GET" && !hasBody) {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST")
            set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (hasBody || request.method == "POST") {
            // libcurl does not copy these bytes, so they live in a member that must stay unchanged
            // during the transfer.
            requestBody_ = request.body;
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
            set(CURLOPT_POSTFIELDS, requestBody_.data());
        }
    }

    set(CURLOPT_HEADERFUNCTION, &HalvexHTTPRequestOperation::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &HalvexHTTPRequestOperation::onData);
    set(CURLOPT_WRITEDATA, this);
    return ok && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

void HalvexHTTPRequestOperation::run() {
    // This marks the operation completed, so the loop below is not entered with unusable handles.
    if (!prepared_)
        finish(HalvexError::service(unreachable));
    while (!finished()) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            finish(HalvexError::service(unreachable));
            break;
        }
        int queued = 0;
        // Messages are drained before the running count is looked at, since the transfer's result
        // arrives in the same pass that brings the count to 0.
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE)
                taskCompleted(message->data.result);
        }
        if (running == 0)
            break;
        // Sleeps until there is socket activity, a wakeup from finish(), or one second has passed.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Closes the connection now rather than when the last owner lets go.
    if (easy_ && multi_) {
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        // Keeps the destructor from freeing the handle a second time.
        easy_ = nullptr;
    }
}

void HalvexHTTPRequestOperation::cancel() {
    {
        std::lock_guard guard(lock_);
        // Set before finish() so that a result from the worker that gets there first is still
        // delivered as a cancellation.
        cancelled_ = true;
    }
    finish(HalvexCancelled{});
}

size_t HalvexHTTPRequestOperation::onHeader(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    std::string_view line(data, length);
    // Only the blank line that ends a head says that the head is complete.
    if (line != "\r\n" && line != "\n")
        return length;
    // Returning fewer bytes than were offered makes libcurl abort the transfer; onData() stops it
    // the same way.
    return static_cast<HalvexHTTPRequestOperation*>(self)->responseReceived() ? length : 0;
}

size_t HalvexHTTPRequestOperation::onData(char* data, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    return static_cast<HalvexHTTPRequestOperation*>(self)->dataReceived(data, length) ? length : 0;
}

bool HalvexHTTPRequestOperation::responseReceived() {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    {
        std::lock_guard guard(lock_);
        // Interim 1xx heads come before the real one; trailers after it.
        if (status < 200 || response_)
            return !completed_ && !cancelled_;
    }

    char* effective = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    if (!effective || expectedURL_ != effective) {
        finish(HalvexError::service(invalidResponse));
        return false;
    }
    // Stays -1 when no length is announced, which passes here and leaves the counting to
    // dataReceived(). With a limit of 1000, an announced 1000 passes and 1001 fails.
    curl_off_t announced = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > maximumBytes_) {
        finish(HalvexError::service(tooMuchData));
        return false;
    }

    std::lock_guard guard(lock_);
    // Looked at again because the lock was free during the checks above, and a cancel may have
    // come in meanwhile.
    if (completed_ || cancelled_)
        return false;
    response_ = status;
    return true;
}

bool HalvexHTTPRequestOperation::dataReceived(const char* data, size_t size) {
    {
        std::lock_guard guard(lock_);
        if (completed_ || cancelled_)
            return false;
        // With a limit of 10 and 8 bytes held, a piece of 2 is added and a piece of 3 fails the
        // request.
        if (response_ && body_.size() + size <= static_cast<std::uint64_t>(maximumBytes_)) {
            body_.append(data, size);
            return true;
        }
    }
    // Never a body cut short: a response over the limit fails as a whole.
    finish(HalvexError::service(tooMuchData));
    return false;
}

void HalvexHTTPRequestOperation::taskCompleted(CURLcode code) {
    std::optional<long> response;
    std::string body;
    {
        std::lock_guard guard(lock_);
        // When a callback has already failed the request, libcurl's resulting abort code must not
        // replace that first error.
        if (completed_)
            return;
        response = response_;
        // Moved out under the lock, because finish() clears body_ before delivering the result.
        body = std::move(body_);
    }
    if (code != CURLE_OK)
        finish(HalvexError::service(unreachable));
    else if (response)
        finish(HalvexHTTPResponse{*response, std::move(body)});
    else
        finish(HalvexError::service(incompleteResponse));
}

void HalvexHTTPRequestOperation::finish(HalvexHTTPResult result) {
    HalvexHTTPCompletion completion;
    {
        std::lock_guard guard(lock_);
        // Whoever finds the completion still here takes it, so later or competing calls return
        // without effect.
        if (completed_ || !completion_)
            return;
        completed_ = true;
        completion = std::exchange(completion_, nullptr);
        response_.reset();
        body_.clear();
        if (cancelled_)
            result = HalvexCancelled{};
    }
    // A finish from another thread ends the worker's wait at once.
    if (multi_)
        curl_multi_wakeup(multi_);
    // Called with the lock released, so the completion may cancel or drop its own task without
    // blocking on it.
    completion(std::move(result));
}

bool HalvexHTTPRequestOperation::finished() {
    std::lock_guard guard(lock_);
    return completed_;
}

} // namespace halvex
