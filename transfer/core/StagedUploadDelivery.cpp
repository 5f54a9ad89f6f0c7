#include "transfer/core/StageListing.h"
#include "transfer/core/StageLook.h"
#include "transfer/core/StagedUpload.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

// Delivery of one upload through a hidden stage in the target folder. The
// stage is created empty first and looked at, so its server identity is known
// (and saved) before any byte of the source is sent: an identified stage can
// be resumed from its bytes by finish(). A stage without a usable identity
// cannot be told from a look-alike later, so it is sent whole, verified and
// renamed in one attempt, and a later attempt only recognises the published
// target or starts a new stage. The folder is listed only where all of it
// counts: an identity no other entry carries, and the names free before the
// stage is made and right before the rename where the server cannot say for
// certain that each spelling of them is absent. One entry is looked at alone
// where the server describes it so. A caller that has just listed the folder
// (with hidden names) hands that listing in as the first look.

namespace tervalane {

namespace {

using Case = TervalaneError::Case;

constexpr std::string_view reservedPrefix = ".tervalane-";

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

bool isFileOfSize(const std::optional<RemoteEntry>& entry, std::int64_t size) {
    return entry && entry->kind() == EntryKind::file && entry->size() == size;
}

class Delivery {
public:
    Delivery(const RemotePath& parent, const std::string& target, const Connection& connection,
             int fd, std::int64_t size, CancellationToken& token,
             const StagedUpload::SourceCheck& checkSource,
             const StagedUpload::Checkpoint& checkpoint)
        : parent_(parent), target_(target), targetPath_(parent.appending(target)),
          targetId_(StageListing::nameId(connection, target)), connection_(connection), fd_(fd),
          size_(size), token_(token), checkSource_(checkSource), checkpoint_(checkpoint) {}

    void run(const std::optional<StagedUpload>& previous, bool publishing,
             const StageListing* listed) const {
        checkSource_();
        if (previous) {
            if (RemotePath(previous->parent()) != parent_ || previous->target() != target_)
                fail(Case::invalidStage);
            if (!previous->unique().empty()) {
                previous->finish(connection_, fd_, size_, publishing, token_, checkSource_,
                                 [&] { checkpoint_(*previous, true); });
                return;
            }
        }
        // An earlier stage that cannot be proven ours stays where it is.
        const std::string stage = StagedUpload::newStageName();
        if (!listed && !(previous && publishing) && namesFree(stage)) {
            startStage(stage, nullptr);
            return;
        }
        std::optional<StageListing> taken;
        if (!listed)
            listed = &taken.emplace(list());
        const StageListing& first = *listed;
        if (previous && publishing)
            if (const std::optional<RemoteEntry> published = first.entry(targetId_)) {
                verifyPublished(*published);
                return;
            }
        if (first.hasEntryNamed(target_) || first.hasEntryNamed(stage))
            fail(Case::destinationExists);
        startStage(stage, &first);
    }

private:
    // The target counts as published when it holds exactly the source's bytes
    // and stays unchanged while they are compared: after our own rename, and
    // when an earlier unidentified attempt may have renamed its stage before
    // it was interrupted.
    void verifyPublished(const RemoteEntry& published) const {
        if (!isFileOfSize(published, size_))
            fail(Case::destinationExists);
        checkSource_();
        compare(targetPath_);
        if (token_.isCancelled())
            fail(Case::cancelled);
        if (!look_.unchanged(published))
            fail(Case::changedSource);
        checkSource_();
    }

    // The target's and the stage's names free under every spelling a
    // listing would call the same, each looked at alone.
    bool namesFree(const std::string& stage) const {
        return look_.freeUnderEverySpelling(target_) && look_.freeUnderEverySpelling(stage);
    }

    // `before` is the listing that showed both names free, when there was one.
    void startStage(const std::string& stageName, const StageListing* before) const {
        const StagedUpload record(parent_.components(), stageName, target_);
        const RemotePath stagePath = parent_.appending(record.stage());
        const std::string stageId = StageListing::nameId(connection_, record.stage());

        checkpoint_(record, false);
        transport_.upload(stagePath, connection_, fd_, 0, token_);
        // A stage the server describes alone without an identity can only be
        // sent whole. An identity must be one no other entry carries: none
        // did in the listing taken just before the stage was made, and a
        // file made since can share it only as a link to the stage, which
        // the listing before the rename catches.
        const std::optional<RemoteEntry> seen = look_.holding(
            record.stage(), [](const RemoteEntry& stage) { return isFileOfSize(stage, 0); });
        if (seen && seen->unique().value_or("").empty()) {
            publishUnidentified(record, stagePath, stageId);
            return;
        }
        if (seen && before && before->carrying(*seen->unique()) == 0) {
            const StagedUpload identified = record.identified(*seen->unique());
            checkpoint_(identified, false);
            identified.finishCreated(*seen, connection_, fd_, size_, token_, checkSource_,
                                     [&] { checkpoint_(identified, true); });
            return;
        }
        const StageListing created = list();
        const std::optional<RemoteEntry> stage = created.entry(stageId);
        if (!isFileOfSize(stage, 0) || created.hasEntryNamed(target_))
            fail(Case::invalidStage);

        // Only an identity no other entry shares can tell the stage apart later.
        if (stage->unique() && !stage->unique()->empty() &&
            created.carrying(*stage->unique()) == 1) {
            const StagedUpload identified = record.identified(*stage->unique());
            checkpoint_(identified, false);
            identified.finishListed(created, connection_, fd_, size_, token_, checkSource_,
                                    [&] { checkpoint_(identified, true); });
            return;
        }
        publishUnidentified(record, stagePath, stageId);
    }

    void publishUnidentified(const StagedUpload& record, const RemotePath& stagePath,
                             const std::string& stageId) const {
        checkSource_();
        if (size_ > 0)
            transport_.upload(stagePath, connection_, fd_, size_, token_);
        std::optional<RemoteEntry> stage = look_.holding(
            record.stage(), [&](const RemoteEntry& entry) { return isFileOfSize(entry, size_); });
        if (!stage) {
            const StageListing filled = list();
            stage = filled.entry(stageId);
            if (!isFileOfSize(stage, size_) || filled.hasEntryNamed(target_))
                fail(Case::changedSource);
        }
        compare(stagePath);
        checkSource_();

        checkpoint_(record, true);
        if (!readyToRename(stageId, *stage))
            fail(Case::changedSource);
        transport_.perform(CurlTransport::FileAction::rename(stagePath, targetPath_), connection_,
                           token_);

        std::optional<RemoteEntry> published = look_.holding(
            target_, [&](const RemoteEntry& entry) { return isFileOfSize(entry, size_); });
        if (!published) {
            const StageListing renamed = list();
            published = renamed.entry(targetId_);
            if (renamed.entry(stageId) || !published)
                fail(Case::changedSource);
        }
        verifyPublished(*published);
    }

    // The rename follows only a look that shows the stage as it was and the
    // target name free: the names alone where the server says they are
    // free, otherwise a listing.
    bool readyToRename(const std::string& stageId, const RemoteEntry& stage) const {
        if (token_.isCancelled())
            fail(Case::cancelled);
        if (look_.freeUnderEverySpelling(target_))
            return look_.unchanged(stage);
        const StageListing beforeRename = list();
        return look_.stillShows(beforeRename.entry(stageId), stage) &&
               !beforeRename.hasEntryNamed(target_);
    }

    // Each listing after the first is a fresh look, so a cancellation that
    // came while the caller's callback or a transfer ran ends the work here.
    StageListing list() const {
        if (token_.isCancelled())
            fail(Case::cancelled);
        return StageListing(transport_, parent_, connection_, token_);
    }

    void compare(const RemotePath& path) const {
        transport_.compareContents(path, connection_, fd_, size_, token_);
    }

    const CurlTransport transport_{};
    const RemotePath& parent_;
    const std::string& target_;
    const RemotePath targetPath_;
    const std::string targetId_;
    const Connection& connection_;
    const int fd_;
    const std::int64_t size_;
    CancellationToken& token_;
    const StagedUpload::SourceCheck& checkSource_;
    const StagedUpload::Checkpoint& checkpoint_;
    const StageLook look_{transport_, parent_, connection_, token_};
};

} // namespace

void StagedUpload::deliver(const RemotePath& parent, const std::string& target,
                           const std::optional<StagedUpload>& previous, bool publishing,
                           const Connection& connection, int fd, std::int64_t size,
                           CancellationToken& token, const SourceCheck& checkSource,
                           const Checkpoint& checkpoint, const StageListing* listed) {
    RemotePath::validate(target);
    if (target.starts_with(reservedPrefix) || size < 0)
        fail(Case::unsafeName);
    Delivery(parent, target, connection, fd, size, token, checkSource, checkpoint)
        .run(previous, publishing, listed);
}

} // namespace tervalane
