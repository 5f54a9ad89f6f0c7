#pragma once

#include "kit/HalvexHTTPClient.h"
#include "kit/HalvexProduct.h"

#include <QCoro/QCoroTask>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// One request to the maker's support, as the user typed it.
struct HalvexSupportReport {
    std::string name;
    std::string email;
    std::string subject;
    std::string message;
    // Empty unless the user chose to attach it.
    std::string systemProfile;
};

// The kit's check of a reply address: at most 254 characters, exactly one at
// sign with something on either side, and no white space or line break.
bool validContactEmail(std::string_view email);

// Sends one support request to the maker's web service, only when the user
// pressed Send, and reads the link to the report online from the reply.
// Holds no state of its own, so overlapping requests are fine.
class HalvexSupportService {
public:
    static constexpr const char* path = "/postback/bugreporter.php";
    static constexpr std::int64_t replyLimit = 65'536;
    static constexpr std::size_t largestName = 160;              // characters
    static constexpr std::size_t largestSubject = 300;           // characters
    static constexpr std::size_t largestMessage = 100'000;       // bytes
    static constexpr std::size_t largestSystemProfile = 100'000; // bytes

    explicit HalvexSupportService(
        HalvexProduct product,
        std::shared_ptr<HalvexHTTPTransport> transport = std::make_shared<HalvexHTTPClient>());

    const HalvexProduct& product() const { return product_; }

    // Throws HalvexError (invalid) before anything is sent when the report is
    // incomplete or too long; HalvexError (service) for a refused or
    // unreadable reply; the transport's error unchanged. The link is given
    // only when it is https on the service's own host without a user.
    // Resumes on the main thread.
    QCoro::Task<std::optional<std::string>> submit(HalvexSupportReport report) const;

    // The eleven form pairs of a report.
    HalvexForm form(const HalvexSupportReport& report) const;
    // The reply rule alone. Throws HalvexError (service).
    static std::optional<std::string> link(const HalvexHTTPResponse& response);
    // Throws HalvexError (invalid).
    static void validate(const HalvexSupportReport& report);

private:
    HalvexProduct product_;
    std::shared_ptr<HalvexHTTPTransport> transport_;
};

} // namespace halvex
