#pragma once

#include "platform/Uuid.h"
#include "ui/transfers/TransferListEntry.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// Random UUIDs spread evenly over their octets.
struct UuidHash {
    std::size_t operator()(const Uuid& id) const {
        std::uint64_t halves[2];
        std::memcpy(halves, id.octets().data(), sizeof halves);
        return std::size_t(halves[0] ^ halves[1]);
    }
};

// The rows of a workspace's four lists in list order, each list's items in
// turn. Keeps the entries of the previous gathering whose payloads show the
// same, so that only changed rows are copied and formatted again.
class TransferRowGathering {
public:
    // A previous entry and the one made in its place.
    using Replacement = std::pair<const TransferListEntry*, TransferListEntryPointer>;

    std::vector<TransferListEntryPointer> gather(const WorkspaceModel& model);
    // The last gathering has the previous one's rows, each with its state
    // and creation date: an order sorted from those holds for these rows.
    bool keysKept() const { return keysKept_; }
    // Of the last gathering, the entries made again for a changed payload.
    const std::vector<Replacement>& replaced() const { return replaced_; }

private:
    template <class T>
    void gatherList(const std::vector<T>& items, std::vector<TransferListEntryPointer>& into);

    // Made again for a payload that was there before, as previous.
    void replace(const TransferListEntryPointer& previous, TransferListEntryPointer made);

    std::vector<TransferListEntryPointer> previous_;
    std::size_t position_ = 0;
    bool keysKept_ = false;
    std::vector<Replacement> replaced_;
    // The previous entries by id, made on the first row out of place.
    std::unordered_map<Uuid, TransferListEntryPointer, UuidHash> byID_;
};

} // namespace tervalane
