#include "remote-edit/Publication.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

namespace tervalane::remoteEdit {

namespace {

[[noreturn]] void changedSource() {
    throw TervalaneError(TervalaneError::Case::changedSource);
}

} // namespace

std::optional<RemoteEntry> lookup(const std::string& name,
                                  const std::vector<RemoteEntry>& listing) {
    for (const RemoteEntry& entry : listing)
        if (entry.name() == name)
            return entry;
    return std::nullopt;
}

// Never names only: every decision needs sizes and the entries' facts.
std::vector<RemoteEntry> Publication::list() const {
    return transport_.list(parent_, connection_, token_, false, false);
}

RemoteEntry Publication::verifyRemote(const std::string& name, const RemoteEditFile& file) const {
    file.check();
    throwIfCancelled();
    const std::optional<RemoteEntry> listed = lookup(name, list());
    if (!listed || listed->kind() != EntryKind::file || listed->size() != file.size())
        changedSource();
    transport_.compareContents(parent_.appending(name), connection_, file.descriptor(),
                               *listed->size(), token_);
    throwIfCancelled();
    const std::optional<RemoteEntry> again = lookup(name, list());
    if (!again || !(*again == *listed))
        changedSource();
    file.check();
    return *listed;
}

void Publication::checkSource() const {
    source_->check();
    baseline_->check();
    original_->check();
}

// Called only right after a listing showed `to` free. A name that appears in
// between is replaced by FTP's RNTO, which has no exclusive form.
void Publication::rename(const std::string& from, const std::string& to) const {
    transport_.perform(
        CurlTransport::FileAction::rename(parent_.appending(from), parent_.appending(to)),
        connection_, token_);
}

void Publication::observe(PublicationStep step) const {
    if (observer_)
        observer_(step);
}

void Publication::throwIfCancelled() const {
    if (token_.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

} // namespace tervalane::remoteEdit
