#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tervalane {

// The one error of everything that touches a server or a file. The user
// interface shows description() unchanged.
class TervalaneError : public std::exception {
public:
    enum class Case {
        network, // libcurl result code and last server reply (0 when none)
        localIO, // errno of a failed local file operation
        filenameEncoding,
        invalidHost,
        invalidPort,
        invalidCredential,
        unsafeName,
        unsupportedProtocol,
        unknownHostKey,
        sshHostKeyMismatch,
        insecureFTP,
        malformedListing,
        listingTooLarge,
        unsupportedListing,
        cancelled,
        unknownSize,
        unknownComparison,
        changedSource,
        destinationExists,
        invalidStage,
        symbolicLink, // a listed link offered where only a file will do
        // A local item (a typed path, a busy pane, a folder behind a link) was refused:
        // the cause is on this computer, never the server.
        unsafeLocalItem,
    };

    // For the cases without payload; network and localIO take their factories.
    explicit TervalaneError(Case kind);
    static TervalaneError network(std::int64_t transportCode, std::int64_t serverReply);
    static TervalaneError localIO(std::int32_t errorNumber);

    Case kind() const { return kind_; }
    std::int64_t transportCode() const { return transportCode_; }
    std::int64_t serverReply() const { return serverReply_; }
    std::int32_t errorNumber() const { return errorNumber_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const TervalaneError& a, const TervalaneError& b) {
        return a.kind_ == b.kind_ && a.transportCode_ == b.transportCode_ &&
               a.serverReply_ == b.serverReply_ && a.errorNumber_ == b.errorNumber_;
    }

private:
    TervalaneError(Case kind, std::int64_t transportCode, std::int64_t serverReply,
                   std::int32_t errorNumber);

    Case kind_;
    std::int64_t transportCode_ = 0;
    std::int64_t serverReply_ = 0;
    std::int32_t errorNumber_ = 0;
    std::string description_;
};

} // namespace tervalane
