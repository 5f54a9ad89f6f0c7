#include "transport/CancellationToken.h"

#include "platform/MainThread.h"
#include "transport/SSHChallengeCallback.h"
#include "transport/TervalaneError.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace tervalane {
namespace {

// Kept sessions being closed on threads of their own. The state is never
// freed, so a close that outlasts the program's wait still finds it.
struct ClosingSessions {
    std::mutex mutex;
    std::condition_variable closed;
    int running = 0;
};

ClosingSessions& closingSessions() {
    static auto* const state = new ClosingSessions;
    return *state;
}

// At exit the program waits a few seconds for those closes (each is bounded
// by the library's clean-up limit), so no connection is dropped half closed.
struct WaitForClosingSessions {
    ~WaitForClosingSessions() {
        ClosingSessions& state = closingSessions();
        std::unique_lock lock(state.mutex);
        state.closed.wait_for(lock, std::chrono::seconds(5), [&] { return state.running == 0; });
    }
} waitForClosingSessions;

void closeOnItsOwnThread(TVLCancellation* record) {
    ClosingSessions& state = closingSessions();
    {
        std::lock_guard lock(state.mutex);
        ++state.running;
    }
    try {
        std::thread([record, &state] {
            tvl_cancellation_destroy(record);
            std::lock_guard lock(state.mutex);
            --state.running;
            state.closed.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard lock(state.mutex);
        --state.running;
        throw;
    }
}

} // namespace

std::shared_ptr<CancellationToken> CancellationToken::make(std::int64_t bytesPerSecond) {
    return std::make_shared<CancellationToken>(Passkey(), bytesPerSecond);
}

CancellationToken::CancellationToken(Passkey, std::int64_t bytesPerSecond)
    : record_(tvl_cancellation_create()) {
    if (!record_) {
        // Nothing could run without its record, and a few bytes are all it
        // needs: memory is gone.
        std::fputs("Tervalane: out of memory for an operation record\n", stderr);
        std::abort();
    }
    tvl_set_bandwidth(record_, bytesPerSecond > 0 ? bytesPerSecond : 0);
}

CancellationToken::~CancellationToken() {
    // Closing a kept session talks to the server, which may not answer for
    // a while; the main thread must never wait for that.
    if (tvl_cancellation_holds_session(record_) && MainThread::isCurrentThread()) {
        try {
            closeOnItsOwnThread(record_);
            return;
        } catch (const std::system_error&) {
            // No thread to be had: waiting beats leaking the connection.
        }
    }
    tvl_cancellation_destroy(record_);
}

bool CancellationToken::takeSession(CancellationToken& other) {
    return tvl_cancellation_move_session(record_, other.record_) != 0;
}

void CancellationToken::cancel() {
    tvl_cancellation_request(record_);
}

bool CancellationToken::isCancelled() const {
    return tvl_cancellation_requested(record_) != 0;
}

std::int64_t CancellationToken::receivedBytes() const {
    return tvl_received_bytes(record_);
}

std::int64_t CancellationToken::downloadedBytes() const {
    return tvl_downloaded_bytes(record_);
}

std::int64_t CancellationToken::sentBytes() const {
    return tvl_sent_bytes(record_);
}

void CancellationToken::resetDownloadProgress() {
    tvl_reset_download_progress(record_, 0);
}

void CancellationToken::resetUploadProgress() {
    tvl_reset_upload_progress(record_);
}

void CancellationToken::configureChallenges(const SSHCredentials& credentials) {
    challenge_ = credentials.responder();
    const bool answers = static_cast<bool>(challenge_);
    const int accepted =
        tvl_set_ssh_challenge(record_, answers ? answerChallengeRound : nullptr,
                              answers ? this : nullptr, !answers && credentials.useAgent());
    if (!accepted)
        throw TervalaneError(TervalaneError::Case::unsupportedProtocol);
}

} // namespace tervalane
