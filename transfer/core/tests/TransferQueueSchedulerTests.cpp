/*
 * Checks which waiting transfer the scheduler picks and how its table of served sites changes with
 * the pick. The table maps a site to the turn on which it was last served, and a site with an
 * older turn, or none, goes first; priority, order and id text decide between candidates that are
 * level on that. A table of single picks comes first, followed by a run of picks that empties a
 * queue, the empty list, and the trimming of the table once it holds too many sites.
 */
#include "transfer/core/TransferQueueScheduler.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tervalane {
namespace {

using Candidate = TransferQueueScheduler::Candidate;
using Served = std::unordered_map<std::string, std::uint64_t>;
constexpr auto low = TransferQueuePriority::low;
constexpr auto normal = TransferQueuePriority::normal;
constexpr auto high = TransferQueuePriority::high;
constexpr auto lastTurn = std::numeric_limits<std::uint64_t>::max();

// IDs whose text sorts by n; the direction comes first in the text.
TransferQueueID id(int n,
                   TransferQueueID::Direction direction = TransferQueueID::Direction::download) {
    // A UUID text is 36 characters, plus one for the terminator. The zero padding makes text order
    // equal number order: 2 ends in 000000000002 and sorts before 10, which ends in 000000000010.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return {direction, *Uuid::parse(text)};
}

Candidate candidate(int n, std::string site, TransferQueuePriority priority = normal,
                    std::int64_t order = 0) {
    return {id(n), std::move(site), priority, order};
}

TEST(TransferQueueScheduler, PicksByTurnThenPriorityThenOrderThenIDText) {
    // This shares its UUID with candidate(1, "A"), so in the case that uses both, the direction
    // alone can break the tie.
    Candidate upload = candidate(1, "A");
    upload.key.direction = TransferQueueID::Direction::upload;
    // The scheduler starts from served and turn. Here picked is an index into candidates, and
    // servedAfter is the whole table expected after the pick, so a stray or missing entry fails
    // too.
    struct Case {
        const char* name;
        Served served;
        std::uint64_t turn;
        std::vector<Candidate> candidates;
        int picked;
        Served servedAfter;
    };
    // In the last case the pick is still made from the old table: B at 3 goes ahead of A at
    // lastTurn, although an empty table would have favoured A by its id text. Since the counter
    // cannot rise further, the table then starts afresh with B at turn 1, and A has no entry.
    const Case cases[] = {
        {"one candidate on a new scheduler", {}, 0, {candidate(1, "A")}, 0, {{"A", 1}}},
        {"a site never served beats one served, whatever its priority and order",
         {{"A", 5}},
         5,
         {candidate(1, "A", high, 0), candidate(2, "B", low, 90)},
         1,
         {{"A", 5}, {"B", 6}}},
        {"the site served longer ago goes first",
         {{"A", 7}, {"B", 4}},
         7,
         {candidate(1, "A", high), candidate(2, "B", low)},
         1,
         {{"A", 7}, {"B", 8}}},
        {"empty table: priority across sites",
         {},
         0,
         {candidate(1, "A", normal, 0), candidate(2, "B", high, 9)},
         1,
         {{"B", 1}}},
        {"empty table: order across sites",
         {},
         0,
         {candidate(1, "A", normal, 9), candidate(2, "B", normal, 3)},
         1,
         {{"B", 1}}},
        {"empty table: ID text last",
         {},
         0,
         {candidate(2, "A", normal, 3), candidate(1, "B", normal, 3)},
         1,
         {{"B", 1}}},
        {"within a site priority before order",
         {{"A", 2}},
         2,
         {candidate(1, "A", low, 3), candidate(2, "A", normal, 7)},
         1,
         {{"A", 3}}},
        {"a download before an upload of the same rank",
         {},
         0,
         {upload, candidate(1, "A")},
         1,
         {{"A", 1}}},
        {"after the last turn every site counts as never served again",
         {{"A", lastTurn}, {"B", 3}},
         lastTurn,
         {candidate(1, "A"), candidate(2, "B")},
         1,
         {{"B", 1}}},
    };
    for (const Case& c : cases) {
        TransferQueueScheduler scheduler(c.served, c.turn);
        // A fresh scheduler is built for each case, so no turn carries over from one to the next.
        EXPECT_EQ(scheduler.next(c.candidates), c.candidates[c.picked].key) << c.name;
        EXPECT_EQ(scheduler.served(), c.servedAfter) << c.name;
    }
}

TEST(TransferQueueScheduler, TwoBusySitesTakeTurnsWhateverTheirPriorities) {
    // With an empty table the high priority puts A first, at turn 1. B has not been served, so it
    // takes turn 2; A's 1 is then older than B's 2, and the sites go on alternating until six
    // picks are made.
    std::vector<Candidate> waiting = {
        candidate(1, "A", high, 0), candidate(2, "A", high, 1), candidate(3, "A", high, 2),
        candidate(4, "B", low, 7),  candidate(5, "B", low, 8),  candidate(6, "B", low, 9),
    };
    TransferQueueScheduler scheduler;
    std::string sites;
    // The scheduler does not take the picked transfer out of the list, so the loop erases it
    // itself. Once the list is empty, next returns nothing and the loop ends.
    while (std::optional<TransferQueueID> picked = scheduler.next(waiting)) {
        auto started = std::ranges::find(waiting, *picked, &Candidate::key);
        sites += started->site;
        waiting.erase(started);
    }
    EXPECT_EQ(sites, "ABABAB");
    EXPECT_EQ(scheduler.turn(), 6u);
}

TEST(TransferQueueScheduler, EmptyListChangesNothing) {
    // With no candidate there is no pick, so neither the table nor the turn may move.
    TransferQueueScheduler scheduler({{"A", 3}}, 3);
    EXPECT_EQ(scheduler.next({}), std::nullopt);
    EXPECT_EQ(scheduler.served(), (Served{{"A", 3}}));
    EXPECT_EQ(scheduler.turn(), 3u);
}

TEST(TransferQueueScheduler, BeyondTheSiteLimitKeepsOnlyTheCandidatesSites) {
    // The old sites fill the table to maximumSites, and B brings it to one more. B's turn of 3 is
    // low, yet C still wins because it has no turn at all.
    Served served;
    for (std::uint64_t n = 1; n <= TransferQueueScheduler::maximumSites; ++n)
        served["old " + std::to_string(n)] = n;
    served["B"] = 3;
    TransferQueueScheduler scheduler(served, TransferQueueScheduler::maximumSites);
    // Picking the new site C makes 10,002 sites: only the candidates' stay.
    EXPECT_EQ(scheduler.next({candidate(1, "B"), candidate(2, "C")}), id(2));
    EXPECT_EQ(scheduler.served(),
              (Served{{"B", 3}, {"C", TransferQueueScheduler::maximumSites + 1}}));

    // At exactly the limit nothing is dropped.
    served.erase("B");
    // "old 1" is already in the table, so serving it updates its turn without adding a site, and
    // the size stays at the limit.
    TransferQueueScheduler full(served, TransferQueueScheduler::maximumSites);
    full.next({candidate(1, "old 1")});
    EXPECT_EQ(full.served().size(), TransferQueueScheduler::maximumSites);
}

} // namespace
} // namespace tervalane
