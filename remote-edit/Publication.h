#pragma once

#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "transport/CurlTransport.h"
#include "transport/RemotePath.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane::remoteEdit {

// One call of RemoteEdit::publish once the stored record is proven and the
// lease is held: the values derived from the record and the local files, the
// open files, and the copy of the record that is saved and returned. Every
// server name it relies on is proven byte for byte before it renames, and it
// never removes or overwrites anything on the server.
class Publication {
public:
    Publication(const RemoteEdit& edit, const std::optional<std::string>& as,
                const Connection& connection, SiteStore& store, CancellationToken& token,
                const PublicationObserver& observer);
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    RemoteEdit run();

private:
    void chooseTarget(const std::optional<std::string>& as);
    void openLocalFiles();
    void prepareFresh(const std::vector<RemoteEntry>& first);
    void recaptureMissingSnapshot();
    // Steps 16 to 23, from whichever way the call got here.
    RemoteEdit deliverAndSwap(const std::vector<RemoteEntry>& first);
    void moveTargetAside();
    RemoteEdit placeTarget();
    RemoteEdit complete(const RemoteEntry& published);

    // Server proofs and commands in the parent folder.
    std::vector<RemoteEntry> list() const;
    // The server file of that name holds exactly the file's bytes and stayed
    // the same while they were compared; its listed entry.
    RemoteEntry verifyRemote(const std::string& name, const RemoteEditFile& file) const;
    // Source, baseline and Original are still the files opened.
    void checkSource() const;
    void rename(const std::string& from, const std::string& to) const;
    void observe(PublicationStep step) const;
    void throwIfCancelled() const;

    RemoteEdit edit_;
    const Connection& connection_;
    SiteStore& store_;
    CancellationToken& token_;
    const PublicationObserver& observer_;
    const CurlTransport transport_{};

    RemotePath parent_;
    std::string target_;
    std::optional<PublishedRevision> lastRevision_;
    RemoteEntry expected_{"", EntryKind::file};
    bool legacy_ = false;
    bool sameName_ = false;
    std::unique_ptr<RemoteEditFile> original_;
    std::unique_ptr<RemoteEditFile> working_;
    // The last published snapshot; without one the baseline is Original.
    std::unique_ptr<RemoteEditFile> snapshotBaseline_;
    // The snapshot being published; without one the source is Working.
    std::unique_ptr<RemoteEditFile> snapshotSource_;
    const RemoteEditFile* baseline_ = nullptr;
    const RemoteEditFile* source_ = nullptr;
};

// The first entry whose name has the same bytes, without normalisation.
std::optional<RemoteEntry> lookup(const std::string& name, const std::vector<RemoteEntry>& listing);

} // namespace tervalane::remoteEdit
