/*
 * Carries one file-manager download from request to outcome. run() claims the request under the
 * lock, publishes its token and coordinator so that cancel() can reach them from another thread,
 * and writes the item through the coordinator. It reports failure by throwing and does not call
 * the completion; whoever runs it must pass the outcome to complete().
 */
#include "transfer/FinderDownloadRequest.h"

#include "platform/StandardizedPath.h"
#include "transfer/core/FinderTransfer.h"
#include "transport/TervalaneError.h"

#include <utility>

namespace tervalane {

namespace {

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

} // namespace

FinderDownloadRequest::FinderDownloadRequest(Uuid id, RemoteEntry item, RemotePath path,
                                             std::string destination, Connection connection,
                                             Completion completion)
    : id_(id), item_(std::move(item)), path_(std::move(path)), destination_(std::move(destination)),
      connection_(std::move(connection)), progress_(std::make_shared<FinderDownloadProgress>()),
      completion_(std::move(completion)) {}

void FinderDownloadRequest::run(const std::shared_ptr<CancellationToken>& token) {
    const auto coordinator = std::make_shared<FileCoordinator>();
    {
        std::lock_guard guard(lock_);
        // started_ is never reset, so a request runs at most once; an empty completion_ means the
        // outcome was already delivered.
        if (started_ || cancelled_ || !completion_)
            fail(TervalaneError::Case::cancelled);
        started_ = true;
        token_ = token;
        coordinator_ = coordinator;
    }
    // Once released, a later cancel() still sets cancelled_ but no longer touches the token.
    const auto release = [&] {
        std::lock_guard guard(lock_);
        token_.reset();
        coordinator_.reset();
    };
    if (!destination_.starts_with('/') || token->isCancelled()) {
        release();
        fail(TervalaneError::Case::cancelled);
    }

    std::exception_ptr accessorError;
    bool wrote = false;
    const bool coordinated =
        coordinator->coordinateWriting(destination_, [&](const std::string& granted) {
            try {
                if (platform::standardizedPath(granted) != platform::standardizedPath(destination_))
                    fail(TervalaneError::Case::invalidStage);
                FinderTransfer::write(item_, path_, granted, connection_, *token, progress_.get());
                wrote = true;
            } catch (...) {
                // Held back rather than thrown through the coordinator, so release() runs before
                // the error leaves.
                accessorError = std::current_exception();
            }
        });
    release();
    if (accessorError)
        std::rethrow_exception(accessorError);
    // A write that finished counts as success even if the token was cancelled just afterwards.
    if (!coordinated || (!wrote && token->isCancelled()))
        fail(TervalaneError::Case::cancelled);
    if (!wrote)
        fail(TervalaneError::Case::invalidStage);
}

void FinderDownloadRequest::cancel() {
    std::shared_ptr<CancellationToken> token;
    std::shared_ptr<FileCoordinator> coordinator;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        token = token_;
        coordinator = coordinator_;
    }
    // Called on local copies outside the lock, so neither call runs while lock_ is held.
    if (token)
        token->cancel();
    if (coordinator)
        coordinator->cancel();
}

void FinderDownloadRequest::complete(std::exception_ptr error) {
    Completion completion;
    {
        std::lock_guard guard(lock_);
        // Taking the completion out under the lock lets only one caller have it; it runs unlocked
        // because it may call back into this request.
        completion = std::exchange(completion_, nullptr);
    }
    if (completion)
        completion(std::move(error));
}

} // namespace tervalane
