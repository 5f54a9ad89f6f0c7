/*
 * Compares two pending transfers field by field, the first difference deciding, so that a list can
 * be sorted by it.
 */
#include "transfer/core/TransferQueueItem.h"

namespace tervalane {

bool TransferQueueItem::listedBefore(const TransferQueueItem& a, const TransferQueueItem& b) {
    if (a.priority != b.priority)
        return a.priority > b.priority;
    if (a.order != b.order)
        return a.order < b.order;
    return a.id.rawValue() < b.id.rawValue();
}

} // namespace tervalane
