#include "transfer/core/StageListing.h"
#include "transfer/core/StagedUpload.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

// Verification and publication of an identified stage. The stage's server
// identity (the MLSD "unique" fact) is what ties every listing to the file we
// wrote: the stage and, after the rename, the target must carry it, and no
// other entry may. No server option keeps a rename from replacing a file, so
// the rename is issued only right after a listing shows the target name free,
// and is proven afterwards by identity and a full byte comparison.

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

    // `listed`, when given, is a listing taken since anything was last sent
    // to the stage; it stands for the first look.
    void run(bool publishing, const StagedUpload::BeforePublish& beforePublish,
             const StageListing* listed) const {
        if (listed)
            throwIfCancelled();
        checkSource_();
        const Sighting first = listed ? sighting(*listed) : sight();
        if (!first.stage && publishing) {
            verifyFinal();
            return;
        }
        if (first.target)
            fail(Case::destinationExists);
        if (!first.stage || !isOurs(*first.stage) || !first.stage->size() ||
            *first.stage->size() < 0 || *first.stage->size() > size_)
            fail(Case::invalidStage);
        const std::int64_t staged = *first.stage->size();

        // An empty stage holds nothing to prove: it is written from the start
        // and the next look holds it to our identity and size.
        if (staged > 0) {
            compare(stagePath_, staged);
            const Sighting second = sight();
            if (!second.stage || !(*second.stage == *first.stage) || second.target)
                fail(Case::changedSource);
            checkSource_();
        }

        complete(staged);
        const Sighting third = sight();
        if (!third.stage || !isOurs(*third.stage) || third.stage->size() != size_ || third.target)
            fail(Case::changedSource);
        compare(stagePath_, size_);

        throwIfCancelled();
        beforePublish();
        const Sighting fourth = sight();
        if (!fourth.stage || !(*fourth.stage == *third.stage) || fourth.target)
            fail(Case::changedSource);
        checkSource_();
        transport_.perform(CurlTransport::FileAction::rename(stagePath_, targetPath_), connection_,
                           token_);
        verifyFinal();
    }

private:
    // The entries of the stage and target names in one listing.
    struct Sighting {
        std::optional<RemoteEntry> stage;
        std::optional<RemoteEntry> target;
    };

    // Every listing first proves that exactly one entry of the folder is the
    // file we staged; otherwise no entry can be trusted to be it.
    Sighting sight() const {
        return sighting(StageListing(transport_, folder_, connection_, token_));
    }

    Sighting sighting(const StageListing& listing) const {
        if (listing.carrying(record_.unique()) != 1)
            fail(Case::invalidStage);
        return {listing.entry(stageId_), listing.entry(targetId_)};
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

    // The rename happened: the stage is gone and the target is our file
    // with the source's bytes, twice seen the same.
    void verifyFinal() const {
        const Sighting before = sight();
        if (before.stage || !before.target || !isOurs(*before.target) ||
            before.target->size() != size_)
            fail(Case::changedSource);
        compare(targetPath_, size_);
        const Sighting after = sight();
        if (after.stage || !after.target || !(*after.target == *before.target))
            fail(Case::changedSource);
        checkSource_();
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
};

} // namespace

void StagedUpload::finish(const Connection& connection, int fd, std::int64_t size, bool publishing,
                          CancellationToken& token, const SourceCheck& checkSource,
                          const BeforePublish& beforePublish) const {
    if (size < 0)
        fail(Case::invalidStage);
    checkFinishable();
    Publication(*this, connection, fd, size, token, checkSource)
        .run(publishing, beforePublish, nullptr);
}

void StagedUpload::finishListed(const StageListing& listed, const Connection& connection, int fd,
                                std::int64_t size, CancellationToken& token,
                                const SourceCheck& checkSource,
                                const BeforePublish& beforePublish) const {
    if (size < 0)
        fail(Case::invalidStage);
    checkFinishable();
    Publication(*this, connection, fd, size, token, checkSource).run(false, beforePublish, &listed);
}

} // namespace tervalane
