#pragma once

#include "bridge/tvl.h"
#include "transport/SSHCredentials.h"

#include <cstdint>
#include <memory>

namespace tervalane {

// The handle of one remote operation, or of a sequence of operations that
// belong together, shared between the worker that runs them and the user
// interface. It owns the bridge's operation record: the cancel flag, the
// progress counters, the per-transfer rate cap, and the signed-in session
// kept for the next operation on the same server, account and settings.
// Always held by shared pointer, so that a keyboard-interactive request
// waiting on the main thread keeps it alive. Going away on the main thread,
// it closes its session on a thread of its own.
//
// Cancelling is final. Any thread may cancel and read the counters; the
// operations themselves run one at a time.
class CancellationToken : public std::enable_shared_from_this<CancellationToken> {
    class Passkey {
        explicit Passkey() = default;
        friend CancellationToken;
    };

public:
    // A rate of 0 or less means no cap of its own (the total limits still apply).
    static std::shared_ptr<CancellationToken> make(std::int64_t bytesPerSecond = 0);

    CancellationToken(Passkey, std::int64_t bytesPerSecond);
    ~CancellationToken();
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    void cancel();
    bool isCancelled() const;

    // Position reached in the local file, resume offset or upload start included.
    std::int64_t receivedBytes() const;
    // Bytes received by the current download attempt alone.
    std::int64_t downloadedBytes() const;
    // Upload position the server side confirmed so far; -1 while no upload runs.
    std::int64_t sentBytes() const;
    void resetDownloadProgress();
    void resetUploadProgress();

    // Installs the credentials' keyboard-interactive responder (replacing an
    // earlier one) or, without one, the agent switch. unsupportedProtocol when
    // the bridge refuses.
    void configureChallenges(const SSHCredentials& credentials);
    // The responder installed last; empty when none.
    const SSHResponder& challenge() const { return challenge_; }

    // Takes the signed-in session other keeps when this token keeps none,
    // so this token's next operation need not sign in again (it is still
    // taken only for the same server, account and settings). Only while
    // neither token runs an operation.
    bool takeSession(CancellationToken& other);

    TVLCancellation* record() const { return record_; }

private:
    TVLCancellation* record_;
    SSHResponder challenge_;
};

} // namespace tervalane
