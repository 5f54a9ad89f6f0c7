#include "transfer/core/StageLook.h"

#include "transport/CurlTransport.h"

namespace tervalane {

StageLook::StageLook(const CurlTransport& transport, const RemotePath& folder,
                     const Connection& connection, CancellationToken& token)
    : transport_(transport), folder_(folder), connection_(connection), token_(token) {}

std::optional<RemoteEntry>
StageLook::holding(std::string_view name,
                   const std::function<bool(const RemoteEntry&)>& holds) const {
    // Stands for the entry before it is seen: the name's identity is its
    // bytes in the site's encoding, as a listing would give them.
    RemoteEntry named{std::string(name), EntryKind::file};
    if (Bytes raw = connection_.filenameEncoding().bytes(name); raw != bytesOf(name))
        named.wireName = std::move(raw);
    std::optional<RemoteEntry> single = transport_.singleEntry(named, folder_, connection_, token_);
    if (single && holds(*single))
        return single;
    return std::nullopt;
}

bool StageLook::unchanged(const RemoteEntry& seen) const {
    return transport_.currentEntry(seen, folder_, connection_, token_,
                                   CurlTransport::FolderLook::listedWithHidden) == seen;
}

bool StageLook::stillShows(const std::optional<RemoteEntry>& listed,
                           const RemoteEntry& seen) const {
    if (!listed)
        return false;
    return *listed == seen || unchanged(seen);
}

} // namespace tervalane
