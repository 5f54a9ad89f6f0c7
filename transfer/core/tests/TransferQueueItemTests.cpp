/*
 * Sorts five queue items that differ in priority, order, direction and id with
 * TransferQueueItem::listedBefore and checks the sequence that comes out.
 */
#include "transfer/core/TransferQueueItem.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace tervalane {
namespace {

TransferQueueItem item(TransferQueueID::Direction direction, const char* uuid,
                       TransferQueuePriority priority, std::int64_t order) {
    return {{direction, *Uuid::parse(uuid)}, "name", "host", Date(), priority, order};
}

TEST(TransferQueueItem, ListsByPriorityThenOrderThenIdText) {
    using enum TransferQueuePriority;
    const auto download = TransferQueueID::Direction::download;
    const auto upload = TransferQueueID::Direction::upload;
    std::vector<TransferQueueItem> items{
        item(upload, "00000000-0000-4000-8000-000000000001", normal, 3),
        item(download, "00000000-0000-4000-8000-000000000002", low, 0),
        item(upload, "00000000-0000-4000-8000-000000000003", high, 9),
        item(download, "00000000-0000-4000-8000-000000000004", normal, 3),
        item(download, "00000000-0000-4000-8000-000000000005", normal, 1),
    };
    std::ranges::sort(items, TransferQueueItem::listedBefore);
    // The last digit of an id names its item in the result. Item 3 leads because it is high, in
    // spite of its order 9; item 5 follows as the normal one with order 1; item 2 is low and comes
    // last although its order is 0.
    std::vector<char> listed;
    for (const TransferQueueItem& sorted : items)
        listed.push_back(sorted.id.id.text().back());
    // Equal priority and order: "download" sorts before "upload" in the text form.
    EXPECT_EQ(listed, (std::vector<char>{'3', '5', '4', '1', '2'}));
}

} // namespace
} // namespace tervalane
