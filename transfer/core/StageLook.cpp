#include "transfer/core/StageLook.h"

#include "platform/Unicode.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

// More spellings than this are left to a listing, which then costs less.
constexpr std::size_t spellingLimit = 8;

} // namespace

StageLook::StageLook(const CurlTransport& transport, const RemotePath& folder,
                     const Connection& connection, CancellationToken& token)
    : transport_(transport), folder_(folder), connection_(connection), token_(token) {}

std::optional<RemoteEntry>
StageLook::holding(std::string_view name,
                   const std::function<bool(const RemoteEntry&)>& holds) const {
    std::optional<RemoteEntry> single =
        transport_.singleEntry(named(name), folder_, connection_, token_);
    if (single && holds(*single))
        return single;
    return std::nullopt;
}

bool StageLook::absent(std::string_view name) const {
    if (!CurlTransport::looksTellAbsence(connection_))
        return false;
    std::optional<RemoteEntry> entry;
    try {
        entry = named(name);
    } catch (const TervalaneError&) {
        // No server name reads as it; the listing's path reports the name.
        return false;
    }
    const CurlTransport::EntryLook look =
        transport_.lookAtEntry(*entry, folder_, connection_, token_);
    return look.certain && !look.entry;
}

bool StageLook::freeUnderEverySpelling(std::string_view name) const {
    if (!CurlTransport::looksTellAbsence(connection_))
        return false;
    const std::optional<std::vector<std::string>> spellings =
        unicode::canonicalSpellings(name, spellingLimit);
    if (!spellings)
        return false;
    const FTPFilenameEncoding encoding = connection_.filenameEncoding();
    for (const std::string& spelling : *spellings) {
        // A spelling no server name reads as needs no look: every name the
        // server can give reads as one text that turns back into its bytes.
        std::optional<Bytes> raw;
        try {
            raw = encoding.bytes(spelling);
        } catch (const TervalaneError&) {
        }
        if (!raw || encoding.display(*raw) != spelling)
            continue;
        if (!absent(spelling))
            return false;
    }
    return true;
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

RemoteEntry StageLook::named(std::string_view name) const {
    RemoteEntry entry{std::string(name), EntryKind::file};
    if (Bytes raw = connection_.filenameEncoding().bytes(name); raw != bytesOf(name))
        entry.wireName = std::move(raw);
    return entry;
}

} // namespace tervalane
