#pragma once

#include "transport/CancellationToken.h"

#include <cstdint>
#include <mutex>

namespace tervalane {

// The byte totals of one file-manager download across every file of its tree.
// The writer's thread begins and ends each file; the main thread samples
// while it runs. The file being received is counted on the token until it
// ends, so a sample adds the token's counters while a file is open.
class FinderDownloadProgress {
public:
    struct Sample {
        std::int64_t received = 0;
        std::int64_t downloaded = 0;
    };

    // Resets the token's download counters for the next file and counts them
    // from now on.
    void beginFile(CancellationToken& token);
    // The finished files plus, while one is being read, the token's counts;
    // a negative count adds nothing and the sums stop at the largest value.
    Sample sample(const CancellationToken& token) const;
    // Adds the token's counts of the file that ended to the totals.
    void endFile(const CancellationToken& token);

private:
    mutable std::mutex lock_;
    std::int64_t received_ = 0;
    std::int64_t downloaded_ = 0;
    bool readingFile_ = false;
};

} // namespace tervalane
