#pragma once

#include "kit/HalvexHTTPClient.h"

#include <string>
#include <utility>
#include <vector>

namespace halvex::testing {

// A web service that answers only when the test says so, for the state of a
// check that is still waiting for its reply.
class HeldTransport final : public HalvexHTTPTransport {
public:
    HalvexHTTPTask request(const std::string& url, const std::string&,
                           const std::optional<HalvexForm>&, std::int64_t,
                           HalvexHTTPCompletion completion) override {
        urls.push_back(url);
        pending = std::move(completion);
        return {};
    }
    // The waiting request's outcome, delivered as the client would.
    void answer(HalvexHTTPResult result) { std::exchange(pending, {})(std::move(result)); }

    std::vector<std::string> urls;
    HalvexHTTPCompletion pending;
};

} // namespace halvex::testing
