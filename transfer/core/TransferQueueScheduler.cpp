/*
 * Chooses one candidate per call by comparing the turns at which their sites were last picked,
 * then records the winner's site under a new turn. That record feeds the next call, so a busy site
 * with high priorities still yields to one that has waited longer. The candidates are only read;
 * taking the chosen one off the queue is left to the caller.
 */
#include "transfer/core/TransferQueueScheduler.h"

#include <limits>
#include <unordered_set>

namespace tervalane {

std::uint64_t TransferQueueScheduler::servedTurn(const std::string& site) const {
    auto found = served_.find(site);
    return found == served_.end() ? 0 : found->second;
}

bool TransferQueueScheduler::wins(const Candidate& candidate, const Candidate& choice) const {
    // With an empty table every site counts as never served, so the lookups
    // are skipped.
    if (!served_.empty()) {
        const std::uint64_t candidateTurn = servedTurn(candidate.site);
        const std::uint64_t choiceTurn = servedTurn(choice.site);
        if (candidateTurn != choiceTurn)
            return candidateTurn < choiceTurn;
    }
    if (candidate.priority != choice.priority)
        return candidate.priority > choice.priority;
    if (candidate.order != choice.order)
        return candidate.order < choice.order;
    return candidate.key.rawValue() < choice.key.rawValue();
}

std::optional<TransferQueueID>
TransferQueueScheduler::next(const std::vector<Candidate>& candidates) {
    if (candidates.empty())
        return std::nullopt;
    const Candidate* choice = &candidates.front();
    for (const Candidate& candidate : candidates)
        if (&candidate != choice && wins(candidate, *choice))
            choice = &candidate;

    // After the counter's last value every site starts again as never served.
    if (turn_ == std::numeric_limits<std::uint64_t>::max()) {
        served_.clear();
        turn_ = 0;
    }
    // Incremented before it is stored, so the first recorded turn is 1 and 0 keeps meaning never
    // served.
    served_[choice->site] = ++turn_;

    if (served_.size() > maximumSites) {
        std::unordered_set<std::string> current;
        for (const Candidate& candidate : candidates)
            current.insert(candidate.site);
        // The site just picked is itself a candidate's, so its turn survives; a dropped site
        // counts as never served if it returns. The table stays above the limit when the
        // candidates alone span more sites.
        std::erase_if(served_, [&](const auto& site) { return !current.contains(site.first); });
    }
    return choice->key;
}

} // namespace tervalane
