#include "transfer/core/StageListing.h"
#include "transfer/core/StageLook.h"
#include "transfer/core/StagedUpload.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <functional>

// Verification and publication of an identified stage. The stage's server
// identity (the MLSD "unique" fact) is what ties every look to the file we
// wrote: the stage and, after the rename, the target must carry it, and every
// listing proves that no other entry does. One entry is looked at alone where
// the server describes it so (MLST); the folder is listed where all of it
// counts: at the first look, and right before the rename. No server option
// keeps a rename from replacing a file, so it is issued only right after a
// listing shows the target name free, and is proven afterwards by identity
// and a full byte comparison. A stage just made is seen alone when the
// listing taken right before it was made proves its identity new.

namespace tervalane {

namespace {

using Case = TervalaneError::Case;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

class Publication {
public:
    Publication(const StagedUpload& record, const Connection& connection, int fd, std::int64_t size,
                CancellationToken& token, const StagedUpload::SourceCheck& checkSource)
        : record_(record), folder_(record.folderPath()), stagePath_(record.stagePath()),
          targetPath_(record.targetPath()), connection_(connection), fd_(fd), size_(size),
          token_(token), checkSource_(checkSource),
          stageId_(StageListing::nameId(connection, record.stage())),
          targetId_(StageListing::nameId(connection, record.target())) {}

    // The entries of the stage and target names in one look, and whether
    // any entry there is named like the target (in any equivalent spelling).
    struct Sighting {
        std::optional<RemoteEntry> stage;
        std::optional<RemoteEntry> target;
        bool targetNamedLike = false;
    };

    // Every listing first proves that exactly one entry of the folder is the
    // file we staged; otherwise no entry can be trusted to be it.
    Sighting sighting(const StageListing& listing) const {
        if (listing.carrying(record_.unique()) != 1)
            fail(Case::invalidStage);
        return {listing.entry(stageId_), listing.entry(targetId_),
                listing.hasEntryNamed(record_.target())};
    }

    // `seen`, when given, is a look taken since anything was last sent to
    // the stage; it stands for the first.
    void run(bool publishing, const StagedUpload::BeforePublish& beforePublish,
             const std::optional<Sighting>& seen) const {
        if (seen)
            throwIfCancelled();
        checkSource_();
        const Sighting first = seen ? *seen : sight();
        if (!first.stage && publishing) {
            verifyFinal(first);
            return;
        }
        if (first.target || first.targetNamedLike)
            fail(Case::destinationExists);
        if (!first.stage || !isOurs(*first.stage) || !first.stage->size() ||
            *first.stage->size() < 0 || *first.stage->size() > size_)
            fail(Case::invalidStage);
        const std::int64_t staged = *first.stage->size();

        // An empty stage holds nothing to prove: it is written from the start
        // and the next look holds it to our identity and size.
        if (staged > 0) {
            compare(stagePath_, staged);
            if (!look_.unchanged(*first.stage))
                fail(Case::changedSource);
            checkSource_();
        }

        complete(staged);
        const Sighting third = stageHolding(
            [&](const RemoteEntry& stage) { return isOurs(stage) && stage.size() == size_; });
        if (!third.stage || !isOurs(*third.stage) || third.stage->size() != size_ || third.target)
            fail(Case::changedSource);
        compare(stagePath_, size_);

        throwIfCancelled();
        beforePublish();
        // The rename follows only a listing that shows the target name free.
        const Sighting fourth = sight();
        if (!look_.stillShows(fourth.stage, *third.stage) || fourth.target ||
            fourth.targetNamedLike)
            fail(Case::changedSource);
        checkSource_();
        transport_.perform(CurlTransport::FileAction::rename(stagePath_, targetPath_), connection_,
                           token_);
        verifyFinal(targetHolding(
            [&](const RemoteEntry& target) { return isOurs(target) && target.size() == size_; }));
    }

private:
    Sighting sight() const {
        return sighting(StageListing(transport_, folder_, connection_, token_));
    }

    bool isOurs(const RemoteEntry& entry) const {
        return entry.unique() == record_.unique() && entry.kind() == EntryKind::file;
    }

    void compare(const RemotePath& path, std::int64_t length) const {
        transport_.compareContents(path, connection_, fd_, length, token_);
    }

    // Sends only what the stage lacks; an empty stage is written from the start.
    void complete(std::int64_t staged) const {
        if (staged == size_)
            return;
        if (staged == 0)
            transport_.upload(stagePath_, connection_, fd_, size_, token_);
        else
            transport_.appendUpload(stagePath_, connection_, fd_, size_, staged, token_);
    }

    // The rename happened: `seen` shows the target as our file with the
    // source's bytes (and, from a listing, no stage), and it stays so while
    // the bytes are compared.
    void verifyFinal(const Sighting& seen) const {
        if (seen.stage || !seen.target || !isOurs(*seen.target) || seen.target->size() != size_)
            fail(Case::changedSource);
        compare(targetPath_, size_);
        if (!look_.unchanged(*seen.target))
            fail(Case::changedSource);
        checkSource_();
    }

    // The stage or the target looked at alone when it already is what
    // `holds` asks (the other name is then not looked at); otherwise the
    // listing's sighting, judged in full by the caller.
    Sighting stageHolding(const std::function<bool(const RemoteEntry&)>& holds) const {
        if (std::optional<RemoteEntry> stage = look_.holding(record_.stage(), holds))
            return {std::move(stage), std::nullopt};
        return sight();
    }

    Sighting targetHolding(const std::function<bool(const RemoteEntry&)>& holds) const {
        if (std::optional<RemoteEntry> target = look_.holding(record_.target(), holds))
            return {std::nullopt, std::move(target)};
        return sight();
    }

    void throwIfCancelled() const {
        if (token_.isCancelled())
            fail(Case::cancelled);
    }

    const CurlTransport transport_{};
    const StagedUpload& record_;
    const RemotePath folder_;
    const RemotePath stagePath_;
    const RemotePath targetPath_;
    const Connection& connection_;
    const int fd_;
    const std::int64_t size_;
    CancellationToken& token_;
    const StagedUpload::SourceCheck& checkSource_;
    const std::string stageId_;
    const std::string targetId_;
    const StageLook look_{transport_, folder_, connection_, token_};
};

} // namespace

namespace {

// Checks the record, then publishes it from the first look `firstLook`
// gives (none: a listing of its own).
template <typename FirstLook>
void publish(const StagedUpload& record, const Connection& connection, int fd, std::int64_t size,
             CancellationToken& token, const StagedUpload::SourceCheck& checkSource,
             bool publishing, const StagedUpload::BeforePublish& beforePublish,
             const FirstLook& firstLook) {
    if (size < 0)
        fail(Case::invalidStage);
    record.checkFinishable();
    const Publication publication(record, connection, fd, size, token, checkSource);
    publication.run(publishing, beforePublish, firstLook(publication));
}

} // namespace

void StagedUpload::finish(const Connection& connection, int fd, std::int64_t size, bool publishing,
                          CancellationToken& token, const SourceCheck& checkSource,
                          const BeforePublish& beforePublish) const {
    publish(*this, connection, fd, size, token, checkSource, publishing, beforePublish,
            [](const Publication&) { return std::optional<Publication::Sighting>(); });
}

void StagedUpload::finishListed(const StageListing& listed, const Connection& connection, int fd,
                                std::int64_t size, CancellationToken& token,
                                const SourceCheck& checkSource,
                                const BeforePublish& beforePublish) const {
    publish(*this, connection, fd, size, token, checkSource, false, beforePublish,
            [&](const Publication& publication) {
                return std::optional(publication.sighting(listed));
            });
}

void StagedUpload::finishCreated(const RemoteEntry& stage, const Connection& connection, int fd,
                                 std::int64_t size, CancellationToken& token,
                                 const SourceCheck& checkSource,
                                 const BeforePublish& beforePublish) const {
    publish(*this, connection, fd, size, token, checkSource, false, beforePublish,
            [&](const Publication&) {
                return std::optional(Publication::Sighting{stage, std::nullopt, false});
            });
}

} // namespace tervalane
