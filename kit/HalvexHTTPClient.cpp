/*
 * Builds requests for a single HTTPS host and runs each on a worker thread of its own. request()
 * and postJSON() both end in perform(), which checks the address, prepares an operation and only
 * then starts the worker. The returned task and the worker share ownership of the operation, so it
 * outlives whichever lets go first. Dropping or replacing a task cancels its operation before
 * dealing with the thread.
 */
#include "kit/HalvexHTTPClient.h"

#include "kit/HalvexHTTPRequestOperation.h"
#include "platform/Unicode.h"
#include "platform/UrlQuery.h"

#include <algorithm>
#include <curl/curl.h>
#include <mutex>

namespace halvex {

namespace {

const char* const invalidAddress = "The service address or response limit is invalid.";

// libcurl's global setup has to precede its other calls, and clients on several threads may arrive
// here together, so perform() calls this first.
void initializeLibcurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A text that is not valid UTF-8 has no percent form and is written as empty.
std::string percentEncoded(const std::string& text) {
    if (!tervalane::unicode::isValidUtf8(text))
        return {};
    return tervalane::percentEncodedQueryComponent(text);
}

// The method goes into the request line as it is: only a plain token may.
bool methodToken(const std::string& method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                   std::string_view::npos;
    });
}

// Gives nothing for a part the address does not have, which the address check relies on. The text
// belongs to libcurl and must go back through curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

using ParsedURL = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Parsed by libcurl itself, so the address checked is the address connected to.
ParsedURL checkedAddress(const HalvexHTTPRequest& request, std::int64_t limit) {
    ParsedURL url(curl_url(), &curl_url_cleanup);
    // A missing scheme or host compares unequal and so fails. A missing port counts as 443, so an
    // address with ":443" or no port passes, while ":8443" is refused. User, password and options
    // must be absent altogether.
    const bool valid =
        url && curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK &&
        part(url.get(), CURLUPART_SCHEME) == "https" &&
        part(url.get(), CURLUPART_HOST) == HalvexHTTPClient::serviceHost() &&
        !part(url.get(), CURLUPART_USER) && !part(url.get(), CURLUPART_PASSWORD) &&
        !part(url.get(), CURLUPART_OPTIONS) &&
        part(url.get(), CURLUPART_PORT).value_or("443") == "443" && limit > 0 &&
        methodToken(request.method);
    if (!valid)
        throw HalvexError::service(invalidAddress);
    return url;
}

} // namespace

HalvexHTTPTask::HalvexHTTPTask(std::shared_ptr<HalvexHTTPRequestOperation> operation,
                               std::thread worker)
    : operation_(std::move(operation)), worker_(std::move(worker)) {}

HalvexHTTPTask& HalvexHTTPTask::operator=(HalvexHTTPTask&& other) noexcept {
    if (this != &other) {
        // The old worker has to be finished with first, because assigning over a joinable
        // std::thread terminates the process.
        stop();
        operation_ = std::move(other.operation_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

HalvexHTTPTask::~HalvexHTTPTask() {
    stop();
}

void HalvexHTTPTask::cancel() {
    // A default-constructed or moved-from task has no operation, and cancelling it does nothing.
    if (operation_)
        operation_->cancel();
}

void HalvexHTTPTask::stop() {
    // Cancelling first ends the worker's loop early; otherwise the join below could last as long
    // as the transfer.
    cancel();
    if (!worker_.joinable())
        return;
    // A completion that drops its own task runs on the worker, which cannot
    // wait for itself; it is about to return and keeps the operation alive.
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else
        worker_.join();
}

HalvexHTTPClient::HalvexHTTPClient() : HalvexHTTPClient([] { return HalvexHTTPConfiguration{}; }) {}

HalvexHTTPClient::HalvexHTTPClient(MakeConfiguration makeConfiguration)
    : makeConfiguration_(std::move(makeConfiguration)) {}

std::string HalvexHTTPClient::serviceHost() {
    return TERVALANE_HALVEX_HOST;
}

std::string HalvexHTTPClient::serviceURL(const std::string& path, const HalvexForm& query) {
    // Anything else would run into the host part of the address.
    if (path.empty() || path.front() != '/')
        throw HalvexError::service(invalidAddress);
    std::string url = "https://" + serviceHost() + path;
    // The path "/a" with the single field b = 1 ends in "/a?b=1", and an empty form adds no
    // question mark.
    if (!query.empty())
        url += "?" + formString(query);
    return url;
}

std::string HalvexHTTPClient::formString(const HalvexForm& form) {
    // Keys in the order of their scalars after canonical normalisation, so a
    // key reads the same whichever way its accents were composed.
    std::vector<std::pair<std::string, const HalvexForm::value_type*>> order;
    for (const auto& entry : form)
        order.emplace_back(tervalane::unicode::nfc(entry.first), &entry);
    std::sort(order.begin(), order.end());
    std::string out;
    // The normalised key only decides the order; the key as given is what gets encoded. Fields b =
    // 2 and a = 1 become "a=1&b=2".
    for (const auto& [normalized, entry] : order) {
        const auto& [key, value] = *entry;
        if (!out.empty())
            out += '&';
        out += percentEncoded(key) + "=" + percentEncoded(value);
    }
    return out;
}

HalvexHTTPRequest HalvexHTTPClient::makeRequest(const std::string& url, const std::string& method,
                                                const std::optional<HalvexForm>& form) {
    HalvexHTTPRequest request{url, method, std::nullopt, {}};
    // An empty form still sets a content type and so counts as a body, while no form leaves both
    // unset. The operation tells the two apart by the content type.
    if (form) {
        request.contentType = "application/x-www-form-urlencoded; charset=utf-8";
        request.body = formString(*form);
    }
    return request;
}

HalvexHTTPTask HalvexHTTPClient::request(const std::string& url, const std::string& method,
                                         const std::optional<HalvexForm>& form, std::int64_t limit,
                                         HalvexHTTPCompletion completion) {
    return perform(makeRequest(url, method, form), limit, std::move(completion));
}

HalvexHTTPTask HalvexHTTPClient::postJSON(std::string body, const std::string& url,
                                          std::int64_t limit, HalvexHTTPCompletion completion) {
    HalvexHTTPRequest request{url, "POST", "application/json; charset=utf-8", std::move(body)};
    return perform(std::move(request), limit, std::move(completion));
}

HalvexHTTPTask HalvexHTTPClient::perform(HalvexHTTPRequest request, std::int64_t limit,
                                         HalvexHTTPCompletion completion) {
    initializeLibcurlOnce();
    // Throws on the caller's thread, before any operation or worker exists, so the completion is
    // not called for a refused address.
    ParsedURL url = checkedAddress(request, limit);
    // Ownership of the parsed address passes to the operation, whose destructor frees it.
    auto operation = std::make_shared<HalvexHTTPRequestOperation>(url.release(), limit);
    // Must come before the thread starts: the worker uses the handles prepared here without taking
    // a lock.
    operation->begin(request, makeConfiguration_(), std::move(completion));
    // The lambda holds its own reference, which keeps the operation alive if the task detaches the
    // worker.
    std::thread worker([operation] { operation->run(); });
    return HalvexHTTPTask(std::move(operation), std::move(worker));
}

} // namespace halvex
