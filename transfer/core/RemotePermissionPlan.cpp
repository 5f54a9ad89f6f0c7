/*
 * Plans a permission change on server entries and carries it out item by item. review() compares
 * the selection with a fresh listing and hands the listed entries to a Walk, which collects the
 * targets. apply() repeats that review and goes on only if the result equals the stored plan. For
 * each mode that would change, it rereads the enclosing planned folders and the target, sends the
 * command and reads the target back. Nothing is rolled back after a stop, so errors from that
 * stage carry the number of changes already verified.
 */
#include "transfer/core/RemotePermissionPlan.h"

#include "transfer/core/RemoteLevel.h"
#include "transport/TervalaneError.h"

#include <map>
#include <set>
#include <unordered_map>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;

constexpr std::int64_t largestMode = 07777;

std::vector<RemoteEntry> listWithModes(RemoteFileCommands& server, const RemotePath& folder,
                                       const Connection& connection, CancellationToken& token) {
    return server.list(folder, connection, token, false, true);
}

// The state of one review, shared by all its levels.
class Walk {
public:
    Walk(RemoteFileCommands& server, const Connection& connection, CancellationToken& token,
         bool recursive)
        : server_(server), connection_(connection), token_(token), recursive_(recursive) {}

    // The depth test comes before any entry: a folder at the last allowed
    // depth fails even when it is empty.
    void visit(std::vector<RemoteEntry> entries, const RemotePath& folder, int depth) {
        if (depth > remoteLevel::maximumDepth)
            throw TervalaneError(Case::listingTooLarge);
        for (RemoteEntry& entry : remoteLevel::sortedByIdentity(std::move(entries))) {
            if (token_.isCancelled())
                throw TervalaneError(Case::cancelled);
            // One counter spans all levels and includes links, since it runs before they are
            // skipped. Entry 100000 passes, the next one throws.
            if (++examined_ > remoteLevel::maximumEntries)
                throw TervalaneError(Case::listingTooLarge);
            // A link at depth 0 was selected itself; it is not skipped but fails the editable test
            // below, which ends the review.
            if (depth > 0 && entry.kind() == EntryKind::symbolicLink) {
                ++skippedLinks;
                continue;
            }
            const bool editable =
                (entry.kind() == EntryKind::file || entry.kind() == EntryKind::directory) &&
                !entry.namesOnly.value_or(false) && entry.mode && *entry.mode >= 0 &&
                *entry.mode <= largestMode;
            if (!editable)
                throw RemotePermissionPlan::Failure(
                    "The server did not report editable permissions for " + entry.name() + ".");
            if (recursive_ && entry.kind() == EntryKind::directory) {
                // The same folder twice means a link the listing showed as a folder.
                if (entry.unique() && !seenUnique_.insert(*entry.unique()).second)
                    throw TervalaneError(Case::changedSource);
                const RemotePath path = entry.pathIn(folder);
                // The contents are collected before the folder itself, because taking search or
                // write permission from a folder first could bar the way to what is inside.
                visit(listWithModes(server_, path, connection_, token_), path, depth + 1);
            }
            // Read before the entry is moved into the target below.
            const std::int64_t mode = *entry.mode;
            targets.push_back({folder, std::move(entry), mode});
        }
    }

    std::vector<RemotePermissionPlan::Target> targets;
    std::int64_t skippedLinks = 0;

private:
    RemoteFileCommands& server_;
    const Connection& connection_;
    CancellationToken& token_;
    bool recursive_;
    std::int64_t examined_ = 0;
    std::set<std::string> seenUnique_;
};

// The target's entry as the server lists it now, with its current mode.
RemoteEntry reread(const RemotePermissionPlan::Target& target, RemoteFileCommands& server,
                   const Connection& connection, CancellationToken& token) {
    const std::vector<RemoteEntry> listing =
        listWithModes(server, target.parent, connection, token);
    const RemoteEntry* listed = remoteLevel::withIdentity(listing, target.item.id());
    // The mode is left to the callers. After a command they expect the same entry with a new mode,
    // so this test relies on RemoteEntry equality ignoring the mode.
    if (!listed || !(*listed == target.item))
        throw TervalaneError(Case::changedSource);
    return *listed;
}

std::string stopped(std::int64_t verified, const RemotePermissionPlan::Target& target,
                    const std::string& cause) {
    return "Verified changes on " + std::to_string(verified) + " items. Stopped at " +
           target.item.name() + ". " + cause;
}

} // namespace

RemotePermissionPlan RemotePermissionPlan::review(const std::vector<RemoteEntry>& selection,
                                                  const RemotePath& parent, bool recursive,
                                                  const Connection& connection,
                                                  CancellationToken& token,
                                                  RemoteFileCommands& server) {
    if (selection.empty())
        throw TervalaneError(Case::changedSource);
    std::set<std::string> selected;
    // An identity selected twice would be planned and counted twice.
    for (const RemoteEntry& entry : selection)
        if (!selected.insert(entry.id()).second)
            throw TervalaneError(Case::changedSource);

    std::map<std::string, RemoteEntry> listed;
    for (RemoteEntry& entry : listWithModes(server, parent, connection, token)) {
        std::string id = entry.id();
        // If the listing repeats an identity, emplace keeps the first entry.
        listed.emplace(std::move(id), std::move(entry));
    }
    std::vector<RemoteEntry> current;
    for (const RemoteEntry& entry : selection) {
        const auto found = listed.find(entry.id());
        // A selected entry without a mode accepts whatever mode is listed; one with a mode must
        // match it.
        if (found == listed.end() || !(found->second == entry) ||
            (entry.mode && found->second.mode != entry.mode))
            throw TervalaneError(Case::changedSource);
        current.push_back(found->second);
    }

    Walk walk(server, connection, token, recursive);
    // Walks the listed entries, as they carry the server's modes, while the plan keeps the
    // selection as given so that apply() can review it again.
    walk.visit(std::move(current), parent, 0);
    return {parent, selection, recursive, std::move(walk.targets), walk.skippedLinks};
}

std::int64_t RemotePermissionPlan::apply(const RemoteMode::Edit& edit, const Connection& connection,
                                         CancellationToken& token,
                                         RemoteFileCommands& server) const {
    if (!edit.isValid())
        throw TervalaneError(Case::invalidStage);
    const RemotePermissionPlan fresh =
        review(selection, parent, recursive, connection, token, server);
    // Targets include entries and modes, so an added, missing or altered item at any planned level
    // shows here, before the first command.
    if (fresh.targets != targets || fresh.skippedLinks != skippedLinks)
        throw TervalaneError(Case::changedSource);

    // Two planned folders that show one path (two raw names decoding to one
    // display name) could not be told apart on the way down: refuse the plan
    // before changing anything.
    std::unordered_map<RemotePath, std::size_t> folders;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].item.kind() == EntryKind::directory &&
            !folders.emplace(targets[i].item.pathIn(targets[i].parent), i).second)
            throw TervalaneError(Case::changedSource);

    std::int64_t verified = 0;
    for (const Target& target : targets) {
        const std::int64_t requested = edit.applied(target.mode);
        // If the edit yields 0755, a target already at 0755 gets no command and is not counted, so
        // the result can be lower than the number of targets.
        if (requested == target.mode)
            continue;
        try {
            if (token.isCancelled())
                throw TervalaneError(Case::cancelled);
            // Climbs from the innermost planned folder outwards. For a target in b inside the
            // selected folder a, it rereads b, then a, and stops because the folder holding a is
            // not planned.
            for (auto enclosing = folders.find(target.parent); enclosing != folders.end();
                 enclosing = folders.find(targets[enclosing->second].parent))
                reread(targets[enclosing->second], server, connection, token);
            if (reread(target, server, connection, token).mode != target.mode)
                throw TervalaneError(Case::changedSource);
            server.perform(CurlTransport::FileAction::permissions(target.item.pathIn(target.parent),
                                                                  requested),
                           connection, token);
            // A server may accept the command and still apply another mode, so only the mode read
            // back counts.
            if (reread(target, server, connection, token).mode != requested)
                throw Failure("The server did not confirm the requested mode.");
        } catch (const TervalaneError& error) {
            // Even a cancellation becomes a Failure here, because earlier changes may stay in
            // force and their count must reach the caller.
            throw Failure(stopped(verified, target, error.description()));
        } catch (const Failure& failure) {
            throw Failure(stopped(verified, target, failure.detail()));
        }
        ++verified;
    }
    return verified;
}

} // namespace tervalane
