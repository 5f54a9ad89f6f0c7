/*
 * Keeps the transfer queue as three kinds of record: one control row with the next order number
 * and the manual pause flag, one queue entry per transfer, and the download or upload record
 * itself. Operations read and check what they need, collect the changed rows in memory and hand
 * them to writeWork in one call, so a check that throws leaves nothing written. Order numbers come
 * from the control row, which therefore has to be written together with the entry that used one.
 * Changed entries get a fresh random revision, which reordering and priority changes compare to
 * detect a caller working from an old copy.
 */
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "store/TransferQueueFailure.h"
#include "store/UploadQueueRecord.h"
#include "transport/Connection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(TransferQueueFailure::Case kind) {
    throw TransferQueueFailure(kind);
}
[[noreturn]] void failRecord() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

template <class Value> Value decoded(const Bytes& payload) {
    return Json::parse(payload).get<Value>();
}

template <class Value> Bytes encoded(const Value& value) {
    return bytesOf(Json(value).dump());
}

std::string_view transferKind(const TransferQueueID& id) {
    return id.direction == TransferQueueID::Direction::download ? recordKind::download
                                                                : recordKind::upload;
}

RecordWrite controlRow(const TransferQueueControl& control) {
    return {std::string(recordKind::queueControl), std::string(TransferQueueControl::recordID),
            encoded(control)};
}

bool pendingDownload(TransferRecord::State state) {
    return state == TransferRecord::State::queued || state == TransferRecord::State::paused;
}

bool pendingUpload(const std::string& state) {
    return state == "Queued" || state == "Paused";
}

// The stored entry must be the one asked for and keep a usable order.
void requireSound(const TransferQueueEntry& entry, std::string_view recordID) {
    // Order 0 is accepted, and an entry without a completion time passes; a NaN or infinite time
    // is refused.
    if (entry.key.rawValue() != recordID || entry.order < 0 ||
        (entry.completedAt && !std::isfinite(entry.completedAt->secondsSinceReferenceDate())))
        failRecord();
}

} // namespace

// A queue that has no control row yet gets a default control instead of an error. A negative next
// order is refused, because entries numbered from it would fail requireSound when read back.
TransferQueueControl SiteStore::queueControl() {
    return perform([&] {
        std::optional<Bytes> payload =
            record(recordKind::queueControl, TransferQueueControl::recordID);
        if (!payload)
            return TransferQueueControl{};
        auto control = decoded<TransferQueueControl>(*payload);
        if (control.nextOrder < 0)
            failRecord();
        return control;
    });
}

std::optional<TransferQueueEntry> SiteStore::queueEntry(const TransferQueueID& id) {
    return perform([&]() -> std::optional<TransferQueueEntry> {
        const std::string recordID = id.rawValue();
        std::optional<Bytes> payload = record(recordKind::queueEntry, recordID);
        if (!payload)
            return std::nullopt;
        auto entry = decoded<TransferQueueEntry>(*payload);
        requireSound(entry, recordID);
        return entry;
    });
}

std::unordered_map<TransferQueueID, TransferQueueEntry> SiteStore::queueEntries() {
    return perform([&] {
        std::unordered_map<TransferQueueID, TransferQueueEntry> entries;
        for (const StoredRecord& stored : records(recordKind::queueEntry)) {
            auto entry = decoded<TransferQueueEntry>(stored.payload);
            requireSound(entry, stored.id);
            // The map's pair builds its key before its value, so the key is copied out before the
            // entry is moved from.
            entries.emplace(entry.key, std::move(entry));
        }
        return entries;
    });
}

// Takes the next order number and advances only the caller's copy of the control: with nextOrder 7
// the entry gets 7 and the copy holds 8. The caller must write that control with the entry, or 7
// would be handed out again. The largest 64-bit value is refused since adding one would overflow.
TransferQueueEntry SiteStore::allocateQueueEntry(const TransferQueueID& id,
                                                 TransferQueueControl& control) {
    if (control.nextOrder == std::numeric_limits<std::int64_t>::max())
        failRecord();
    TransferQueueEntry entry;
    entry.key = id;
    entry.order = control.nextOrder;
    ++control.nextOrder;
    return entry;
}

RecordWrite SiteStore::queueControlRow(const TransferQueueControl& control) {
    return controlRow(control);
}

RecordWrite SiteStore::queueRow(const TransferQueueEntry& entry) {
    return {std::string(recordKind::queueEntry), entry.key.rawValue(), encoded(entry)};
}

// Has three kinds of outcome. It throws when the transfer record is missing, or when
// requirePending is set and the transfer is neither queued nor paused; it returns nothing when the
// transfer is completed or an upload names no server; otherwise it returns the server. Some
// callers ignore the result and call it just for the throw.
std::optional<TransferRecord::Endpoint> SiteStore::queueEndpoint(const TransferQueueID& id,
                                                                 bool requirePending) {
    if (id.direction == TransferQueueID::Direction::upload) {
        std::optional<Bytes> payload = record(recordKind::upload, id.id.text());
        if (!payload)
            fail(TransferQueueFailure::Case::changed);
        auto batch = decoded<UploadQueueRecord>(*payload);
        if (batch.id != id.id)
            failRecord();
        // Tested before completion, so a completed batch gives notPending when requirePending is
        // set and an empty result when it is not.
        if (requirePending && !pendingUpload(batch.state))
            fail(TransferQueueFailure::Case::notPending);
        if (batch.state == "Completed")
            return std::nullopt;
        // The plan's server wins over the recovery's when a batch has both.
        if (batch.plan)
            return batch.plan->endpoint;
        if (batch.recovery)
            return batch.recovery->endpoint;
        return std::nullopt;
    }
    std::optional<TransferRecord> saved = savedTransfer(id.id);
    if (!saved)
        fail(TransferQueueFailure::Case::changed);
    if (requirePending && !pendingDownload(saved->state))
        fail(TransferQueueFailure::Case::notPending);
    if (saved->state == TransferRecord::State::completed)
        return std::nullopt;
    return saved->endpoint;
}

TransferQueueEntry SiteStore::admitQueueTransfer(const TransferQueueID& id,
                                                 const Connection& connection,
                                                 const std::optional<QueueResumeBinding>& binding,
                                                 bool running, bool explicitly) {
    return admitQueueTransfers({id}, connection, binding, running, explicitly).front();
}

// Admits the whole list or none of it, since the rows are written after the last transfer has
// passed its checks. One control copy serves the loop: with nextOrder 5, two transfers new to the
// queue get 5 and 6, and 7 is stored. A transfer already queued keeps its order and priority.
std::vector<TransferQueueEntry> SiteStore::admitQueueTransfers(
    const std::vector<TransferQueueID>& ids, const Connection& connection,
    const std::optional<QueueResumeBinding>& binding, bool running, bool explicitly) {
    return perform([&] {
        TransferQueueControl control = queueControl();
        std::vector<TransferQueueEntry> admitted;
        std::vector<RecordWrite> rows;
        for (const TransferQueueID& id : ids) {
            std::optional<TransferRecord::Endpoint> endpoint = queueEndpoint(id, false);
            // A completed transfer has no endpoint, so it is refused here just like one that
            // belongs to another server.
            if (!endpoint || !endpoint->matches(connection))
                fail(TransferQueueFailure::Case::changed);

            std::optional<TransferQueueEntry> existing = queueEntry(id);
            TransferQueueEntry entry = existing ? *existing : allocateQueueEntry(id, control);
            // Without an explicit request, an entry the user cancelled must not come back to life.
            if (!explicitly && entry.desired == TransferQueueIntent::cancelled)
                fail(TransferQueueFailure::Case::changed);

            bool bindingAccepted = false;
            if (binding && binding->matches(connection)) {
                try {
                    validateQueueBinding(*binding, *endpoint);
                    bindingAccepted = true;
                } catch (const std::exception&) {
                    // A binding that does not validate is simply not kept; the
                    // transfer is still admitted and will ask the user to resume.
                }
            }
            // There are three cases: an accepted binding replaces the old one, an explicit request
            // without an accepted binding clears it, and any other call keeps what the entry
            // already had.
            if (bindingAccepted)
                entry.binding = binding;
            else if (explicitly)
                entry.binding.reset();

            // A manual pause of the queue outweighs the running argument, so the entry is then
            // stored as paused.
            entry.desired = running && !control.manuallyPaused ? TransferQueueIntent::running
                                                               : TransferQueueIntent::paused;
            entry.issue.reset();
            entry.revision = Uuid::random();
            const bool paused = entry.desired == TransferQueueIntent::paused;

            rows.push_back(queueRow(entry));
            // The transfer record gets the matching state in the same write as its entry, so the
            // two do not disagree after a restart.
            if (id.direction == TransferQueueID::Direction::upload) {
                std::optional<Bytes> payload = record(recordKind::upload, id.id.text());
                if (!payload)
                    fail(TransferQueueFailure::Case::changed);
                auto batch = decoded<UploadQueueRecord>(*payload);
                batch.state = paused ? "Paused" : "Queued";
                rows.push_back({std::string(recordKind::upload), id.id.text(), encoded(batch)});
            } else {
                std::optional<TransferRecord> saved = savedTransfer(id.id);
                if (!saved)
                    fail(TransferQueueFailure::Case::changed);
                const TransferRecord::State wanted =
                    paused ? TransferRecord::State::paused : TransferRecord::State::queued;
                if (saved->state == TransferRecord::State::committing) {
                    // Overwriting the state would lose the fact that the download had reached its
                    // commit, so that is kept in commitPending.
                    saved->commitPending = true;
                    saved->state = wanted;
                } else if (saved->state != TransferRecord::State::failed || running || explicitly) {
                    // A failed download stays failed when the call is neither running nor
                    // explicit; its queue entry is still written, as paused.
                    saved->state = wanted;
                }
                rows.push_back({std::string(recordKind::download), id.id.text(), encoded(*saved)});
            }
            admitted.push_back(std::move(entry));
        }
        // Written even if no new number was taken, in which case it stores the values just read.
        rows.push_back(controlRow(control));
        writeWork(rows);
        return admitted;
    });
}

// Changes the intent of the listed entries and returns the resulting queue state. With
// selectedOnly the snapshot holds just the listed entries that exist; otherwise it holds the whole
// queue. An absent manuallyPaused leaves the stored flag alone. Only queue entries and the control
// row are written here, not the state in the transfer records.
TransferQueueSnapshot SiteStore::setQueueIntent(const std::vector<TransferQueueID>& ids,
                                                TransferQueueIntent intent,
                                                std::optional<bool> manuallyPaused,
                                                const std::optional<std::string>& issue,
                                                bool selectedOnly) {
    return perform([&] {
        TransferQueueSnapshot snapshot;
        if (!selectedOnly)
            snapshot.entries = queueEntries();
        TransferQueueControl control = queueControl();
        std::vector<RecordWrite> rows;
        if (manuallyPaused) {
            control.manuallyPaused = *manuallyPaused;
            rows.push_back(controlRow(control));
        }
        // A repeated id is handled once, so each entry gets one row and one new revision.
        std::unordered_set<TransferQueueID> seen;
        for (const TransferQueueID& id : ids) {
            if (!seen.insert(id).second)
                continue;
            if (selectedOnly) {
                std::optional<TransferQueueEntry> found = queueEntry(id);
                if (!found)
                    continue;
                // Placed in the snapshot before the tests below, so an entry they skip is still
                // returned, unchanged.
                snapshot.entries.insert_or_assign(id, *found);
            }
            auto held = snapshot.entries.find(id);
            if (held == snapshot.entries.end())
                continue;
            // Entries whose transfer is completed or has no server are passed over. A missing
            // transfer record throws instead, which abandons the whole call before anything is
            // written.
            if (!queueEndpoint(id, false))
                continue;
            TransferQueueEntry& entry = held->second;
            // A cancelled entry can't be paused or resumed from here; an explicit admission can
            // bring it back.
            if (entry.desired == TransferQueueIntent::cancelled &&
                intent != TransferQueueIntent::cancelled)
                continue;
            entry.desired = intent;
            entry.issue = issue;
            entry.revision = Uuid::random();
            rows.push_back(queueRow(entry));
        }
        if (!rows.empty())
            writeWork(rows);
        snapshot.nextOrder = control.nextOrder;
        snapshot.manuallyPaused = control.manuallyPaused;
        return snapshot;
    });
}

// Rearranges the listed entries among the order numbers they already hold, so entries outside the
// list keep their place. If the list is C, A, B with orders 9, 2, 5, the sorted numbers 2, 5, 9
// give C 2, A 5 and B 9. Each id needs its current revision in expected, and a single stale or
// missing one refuses the whole move.
std::vector<TransferQueueEntry>
SiteStore::reorderQueue(const std::vector<TransferQueueID>& ids,
                        const std::unordered_map<TransferQueueID, Uuid>& expected) {
    return perform([&] {
        std::unordered_set<TransferQueueID> distinct(ids.begin(), ids.end());
        // An empty list has no front entry to compare priorities with, and a repeated id would
        // claim two of the order numbers.
        if (ids.empty() || distinct.size() != ids.size())
            fail(TransferQueueFailure::Case::changed);
        std::vector<TransferQueueEntry> entries;
        for (const TransferQueueID& id : ids) {
            std::optional<TransferQueueEntry> entry = queueEntry(id);
            auto revision = expected.find(id);
            if (!entry || revision == expected.end() || revision->second != entry->revision)
                fail(TransferQueueFailure::Case::changed);
            // Called for its throw alone: a transfer that is not queued or paused can't be moved.
            queueEndpoint(id, true);
            entries.push_back(std::move(*entry));
        }
        // Swapping order numbers between different priorities is refused, so the list must lie
        // within one priority.
        if (std::ranges::any_of(entries, [&](const TransferQueueEntry& entry) {
                return entry.priority != entries.front().priority;
            }))
            fail(TransferQueueFailure::Case::differentPriority);

        std::vector<std::int64_t> orders;
        for (const TransferQueueEntry& entry : entries)
            orders.push_back(entry.order);
        std::ranges::sort(orders);
        std::vector<RecordWrite> rows;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            entries[index].order = orders[index];
            entries[index].revision = Uuid::random();
            rows.push_back(queueRow(entries[index]));
        }
        writeWork(rows);
        return entries;
    });
}

// Besides the priority, the entry gets a new order number, which puts it after the entries
// numbered so far. With nextOrder 12 it moves to 12 and 13 is stored, even if the priority was
// already the requested one.
TransferQueueEntry SiteStore::setQueuePriority(const TransferQueueID& id,
                                               TransferQueuePriority priority,
                                               const Uuid& expected) {
    return perform([&] {
        std::optional<TransferQueueEntry> entry = queueEntry(id);
        if (!entry || entry->revision != expected)
            fail(TransferQueueFailure::Case::changed);
        // Checks that the transfer is still queued or paused; the endpoint itself is not used.
        queueEndpoint(id, true);
        TransferQueueControl control = queueControl();
        if (control.nextOrder == std::numeric_limits<std::int64_t>::max())
            failRecord();
        entry->priority = priority;
        entry->order = control.nextOrder++;
        entry->revision = Uuid::random();
        writeWork({queueRow(*entry), controlRow(control)});
        return *entry;
    });
}

// Deletes the transfer record and its queue entry in one write, so neither is left without the
// other. The two use different keys: the plain id for the transfer, and the raw value of the whole
// queue id for the entry.
void SiteStore::removeQueueTransfer(const TransferQueueID& id) {
    writeWork({}, std::nullopt,
              {{std::string(transferKind(id)), id.id.text()},
               {std::string(recordKind::queueEntry), id.rawValue()}});
}

// Builds the row without storing it; the caller has to write it. A completion time already present
// is kept, so a second call doesn't move it. Desired becomes paused so that the finished entry no
// longer counts as wanting to run. A transfer without a queue entry gives no row.
std::optional<RecordWrite> SiteStore::completedQueueRow(const TransferQueueID& id, Date now) {
    return perform([&]() -> std::optional<RecordWrite> {
        std::optional<TransferQueueEntry> entry = queueEntry(id);
        if (!entry)
            return std::nullopt;
        if (!entry->completedAt)
            entry->completedAt = now;
        entry->desired = TransferQueueIntent::paused;
        entry->issue.reset();
        entry->revision = Uuid::random();
        return queueRow(*entry);
    });
}

// Also returns an unwritten row. A plain stop turns running into paused but leaves a cancelled
// entry cancelled, and the issue is kept, unlike on completion.
std::optional<RecordWrite> SiteStore::stoppedQueueRow(const TransferQueueID& id, bool cancelled) {
    return perform([&]() -> std::optional<RecordWrite> {
        std::optional<TransferQueueEntry> entry = queueEntry(id);
        if (!entry)
            return std::nullopt;
        if (cancelled)
            entry->desired = TransferQueueIntent::cancelled;
        else if (entry->desired != TransferQueueIntent::cancelled)
            entry->desired = TransferQueueIntent::paused;
        entry->revision = Uuid::random();
        return queueRow(*entry);
    });
}

} // namespace tervalane
