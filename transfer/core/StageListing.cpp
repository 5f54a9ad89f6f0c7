/*
 * Takes one snapshot of a folder at construction and answers lookups from that copy by linear
 * scans, so a change on the server stays unseen until another listing is built.
 */
#include "transfer/core/StageListing.h"

#include "platform/Base64.h"
#include "platform/Unicode.h"
#include "transport/CurlTransport.h"

#include <algorithm>

namespace tervalane {

StageListing::StageListing(const CurlTransport& transport, const RemotePath& folder,
                           const Connection& connection, CancellationToken& token)
    : entries_(transport.listWithHidden(folder, connection, token)) {}

StageListing::StageListing(std::vector<RemoteEntry> entries) : entries_(std::move(entries)) {}

// Base64 makes the encoded bytes comparable as plain text: "a" in UTF-8 gives "YQ==".
std::string StageListing::nameId(const Connection& connection, std::string_view name) {
    return base64::encode(connection.filenameEncoding().bytes(name));
}

std::optional<RemoteEntry> StageListing::entry(std::string_view id) const {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const RemoteEntry& entry) { return entry.id() == id; });
    if (found == entries_.end())
        return std::nullopt;
    // A copy, so the result outlives this listing.
    return *found;
}

// A precomposed "é" matches "e" plus a combining accent here, while entry() tells them apart when
// their bytes differ.
bool StageListing::hasEntryNamed(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const RemoteEntry& entry) {
        return unicode::canonicallyEquivalent(entry.name(), name);
    });
}

// Above 1, the identity does not single out one entry.
std::size_t StageListing::carrying(std::string_view unique) const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [&](const RemoteEntry& entry) { return entry.unique() == unique; }));
}

} // namespace tervalane
