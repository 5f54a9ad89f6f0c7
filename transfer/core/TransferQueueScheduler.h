#pragma once

#include "store/TransferQueueRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tervalane {

// Picks the next queued transfer to start, fairly between server accounts:
// the account served longest ago goes first; only among equally served ones
// do priority, queue order and the ID text decide. A plain value, used on the
// main thread by the dispatcher; it forgets everything at a restart.
class TransferQueueScheduler {
public:
    struct Candidate {
        TransferQueueID key;
        // The endpoint's queueSite().
        std::string site;
        TransferQueuePriority priority = TransferQueuePriority::normal;
        std::int64_t order = 0;
    };

    // The table shrinks to the current candidates' sites beyond this.
    static constexpr std::size_t maximumSites = 10'000;

    // A new scheduler has served no site and is at turn 0.
    TransferQueueScheduler() = default;
    TransferQueueScheduler(std::unordered_map<std::string, std::uint64_t> served,
                           std::uint64_t turn)
        : served_(std::move(served)), turn_(turn) {}

    // The transfer to start, recorded as its site's turn; none, and no change,
    // for an empty list.
    std::optional<TransferQueueID> next(const std::vector<Candidate>& candidates);

    // The turn at which each site was last picked; a site not here counts as
    // served at turn 0, before every site here.
    const std::unordered_map<std::string, std::uint64_t>& served() const { return served_; }
    std::uint64_t turn() const { return turn_; }

private:
    std::uint64_t servedTurn(const std::string& site) const;
    bool wins(const Candidate& candidate, const Candidate& choice) const;

    std::unordered_map<std::string, std::uint64_t> served_;
    std::uint64_t turn_ = 0;
};

} // namespace tervalane
