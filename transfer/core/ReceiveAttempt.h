#pragma once

#include "platform/FileDescriptor.h"
#include "store/FileIdentity.h"
#include "store/SiteStore.h"
#include "store/TransferRecord.h"
#include "transfer/core/DestinationFolder.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"
#include "transport/RemotePath.h"

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tervalane::downloadRecord {

// A look at the server file begun before the saved record is read, so that
// the server answers while the store and the folder are asked: the first
// recheck takes it when the saved record names the same file.
struct EarlyLook {
    RemoteEntry file;
    std::vector<std::string> parent;
    std::future<CurlTransport::EntryLook> look;
};

// One attempt on a saved download: what it holds until it ends (the folder,
// the locked partial) and the steps it takes. Every save of the working copy
// goes through save(), which writes it with its queue entry; a new partial's
// record is saved before it becomes the working copy.
class ReceiveAttempt {
public:
    // early, when given, is used by the first recheck and must outlive the
    // attempt.
    ReceiveAttempt(TransferRecord saved, const Connection& connection, SiteStore& store,
                   CancellationToken& token, EarlyLook* early = nullptr);

    TransferRecord run();

private:
    // The local name is taken: by the approved file, by our own published
    // partial, or by a file we do not own.
    TransferRecord whenLocalNameTaken(const struct stat& existing);
    TransferRecord recoverPublished(const struct stat& found);
    // Creates or reopens the partial, locked; leaves the resume offset.
    void preparePartial();
    // Opens the recorded partial; false when it vanished and a new one is
    // to take its place.
    bool reopenPartial();
    // Makes, locks and records the partial of a new generation; the record is
    // saved only while it is still the one this attempt read, so that of two
    // attempts that read the same record only one goes on (the other fails as
    // a held lock does and removes the partial it made). With
    // recheckMeanwhile the server file is rechecked while the partial is
    // made; a failed recheck removes it again.
    void createPartial(bool recheckMeanwhile);
    // Receives up to the expected size, proves it and saves committing.
    void receiveIntoPartial();
    TransferRecord commit();
    // Moves the approved file to its backup name unless an earlier commit
    // did; returns whether this one did.
    bool moveApprovedFile();

    // The server file is still the one the record captured.
    void recheck();
    // The early look's answer once, when it is of the record's file and did
    // not fail; any failure is left to a look of the recheck's own.
    std::optional<CurlTransport::EntryLook> takeEarlyLook();
    // The whole server file against the descriptor's expected bytes.
    void compareWithServer(int descriptor);

    // Records the conflict when a commit is under way, then fails with
    // destinationExists.
    [[noreturn]] void conflict(const std::string& detail, bool originalMayHaveMoved);
    // The record waiting for a filename decision, its partial kept
    // unpublished; proves the partial through partial_ when the attempt holds
    // it, else through a locked descriptor of its own.
    TransferRecord reconcilingUnpublishedConflict(bool originalMayHaveMoved) const;

    // The status of a name in the folder, none when it cannot be read for any
    // reason: for the checks where every failure means the name does not hold
    // what it should.
    std::optional<struct stat> readable(const std::string& name) const;
    bool isStage(const struct stat& status) const;
    // The stage's regular file with one link and the expected size.
    bool isCompletePartial(const std::optional<struct stat>& status) const;
    bool folderStillAtItsPath() const;
    std::string backupPath() const;
    void save(SiteStore::Durability durability = SiteStore::Durability::synced);

    TransferRecord record_;
    const Connection& connection_;
    SiteStore& store_;
    CancellationToken& token_;
    EarlyLook* early_;
    CurlTransport transport_;

    std::int64_t expected_ = 0;
    std::string localName_;
    RemotePath serverFolder_;
    RemotePath serverFile_;
    // Read once from the saved record when the attempt starts.
    bool commitUnderWay_ = false;
    std::int64_t resumeOffset_ = 0;

    std::optional<DestinationFolder> folder_;
    struct stat folderStatus_ {};
    // Declared after the folder, so it is closed first.
    platform::FileDescriptor partial_;
};

} // namespace tervalane::downloadRecord
