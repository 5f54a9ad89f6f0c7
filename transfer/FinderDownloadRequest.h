#pragma once

#include "platform/Uuid.h"
#include "transfer/FileCoordinator.h"
#include "transfer/core/FinderDownloadProgress.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tervalane {

// One server item the file manager asked for at a promised location, and the
// completion that tells it the outcome: called exactly once, with no error
// when the item was written. Shared between the main thread and the thread
// that runs it; the lock guards the run state and the completion.
class FinderDownloadRequest {
public:
    // Null for success, else the error (TervalaneError for a run).
    using Completion = std::function<void(std::exception_ptr)>;

    FinderDownloadRequest(Uuid id, RemoteEntry item, RemotePath path, std::string destination,
                          Connection connection, Completion completion);

    const Uuid& id() const { return id_; }
    const RemoteEntry& item() const { return item_; }
    const RemotePath& path() const { return path_; }
    const std::string& destination() const { return destination_; }
    const Connection& connection() const { return connection_; }
    FinderDownloadProgress& progress() const { return *progress_; }

    // Writes the item through the file-manager writer under a file
    // coordination, on the calling (worker) thread. A request that ran
    // before, was cancelled or has no completion left, a destination that is
    // not absolute or a cancelled token fail with cancelled.
    void run(const std::shared_ptr<CancellationToken>& token);

    // Marks the request cancelled and stops what its run holds, if it runs.
    void cancel();
    // Calls the completion if it has not been called yet; later calls do nothing.
    void complete(std::exception_ptr error);

private:
    const Uuid id_;
    const RemoteEntry item_;
    const RemotePath path_;
    const std::string destination_;
    const Connection connection_;
    const std::shared_ptr<FinderDownloadProgress> progress_;

    std::mutex lock_;
    Completion completion_;
    std::shared_ptr<FileCoordinator> coordinator_;
    std::shared_ptr<CancellationToken> token_;
    bool started_ = false;
    bool cancelled_ = false;
};

} // namespace tervalane
