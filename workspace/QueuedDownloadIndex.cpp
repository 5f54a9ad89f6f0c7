/*
 * Turns the flat list of download jobs into sorted groups, one per site and host. Each build
 * collects the eligible jobs in a map keyed by site text and host, sorts every group, then
 * replaces the previous groups and stores the order count that current() compares against.
 */
#include "workspace/QueuedDownloadIndex.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace tervalane {

void QueuedDownloadIndex::build(const std::vector<DownloadJob>& jobs,
                                const TransferQueueCoordinator::Entries& entries,
                                std::uint64_t orderChanges) {
    struct Ranked {
        QueuedDownloadIndex::Row row;
        std::string key;
    };
    std::map<std::pair<std::string, std::string>, std::vector<Ranked>> grouped;
    // One site text per run of rows of one endpoint: a long queue holds
    // thousands of rows of a few servers.
    const TransferRecord::Endpoint* siteOf = nullptr;
    std::string site;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const DownloadJob& job = jobs[index];
        if (job.state != DownloadJob::State::queued || !job.connection)
            continue;
        if (!siteOf || !(*siteOf == job.record.endpoint)) {
            siteOf = &job.record.endpoint;
            site = siteOf->queueSite();
        }
        const TransferQueueID key{TransferQueueID::Direction::download, job.id()};
        // Without a queue entry the row keeps normal priority and the largest order: of normal
        // rows with orders 7 and 3 and one without an entry, the sort gives 3, 7, then that one.
        Ranked ranked{
            {index, TransferQueuePriority::normal, std::numeric_limits<std::int64_t>::max()},
            key.rawValue()};
        if (auto entry = entries.find(key); entry != entries.end()) {
            ranked.row.priority = entry->second.priority;
            ranked.row.order = entry->second.order;
        }
        grouped[{site, job.connection->host()}].push_back(std::move(ranked));
    }
    groups_.clear();
    for (auto& [where, ranked] : grouped) {
        std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
            if (a.row.priority != b.row.priority)
                return a.row.priority > b.row.priority;
            if (a.row.order != b.row.order)
                return a.row.order < b.row.order;
            // The ID text settles ties, so rows that share priority and order, such as several
            // without entries, come out in the same sequence on each build.
            return a.key < b.key;
        });
        Group group{where.first, where.second, {}, 0};
        group.rows.reserve(ranked.size());
        for (const Ranked& each : ranked)
            group.rows.push_back(each.row);
        groups_.push_back(std::move(group));
    }
    valid_ = true;
    orderChanges_ = orderChanges;
}

} // namespace tervalane
