/*
 * Lists a remote folder, falling back to poorer kinds of listing as the server refuses better
 * ones. On FTP, longEntries tries MLSD and then LIST, and list may finally accept bare names; SFTP
 * has only its long listing. Each step signals a refusal by throwing unsupportedListing, and that
 * error alone moves longEntries and list on to the next kind. Bare names are then enriched one at
 * a time by inspectNamedEntry, within limits on count and time. Replies are fetched by listing and
 * parsed by DirectoryListing.
 */
#include "platform/ContinuousClock.h"
#include "transport/BridgeCall.h"
#include "transport/CurlTransport.h"
#include "transport/DirectoryListing.h"
#include "transport/TervalaneError.h"

#include <ctime>
#include <memory>
#include <unicode/timezone.h>
#include <unordered_map>

namespace tervalane {

using namespace bridgeCall;

namespace {

// The numbers cross the bridge as plain integers in tvl_list, so they must stay in step with what
// it expects.
enum class ListingMode : int { plain = 0, mlsd = 1, names = 2, withHidden = 3 };

// Both limits hold for the whole folder, not for each name: entries beyond the first 64, or left
// when the five seconds are used up, stay as bare names.
constexpr std::size_t enrichedNames = 64;
constexpr std::chrono::seconds enrichmentBudget{5};

// Replies that reject the command itself. A 550 is not among them, so a folder that cannot be
// opened is reported as a failure and does not set off the next kind of listing.
bool refusesCommand(std::int64_t reply) {
    return reply == 500 || reply == 501 || reply == 502 || reply == 504;
}

bool isUnsupported(const TervalaneError& error) {
    return error.kind() == TervalaneError::Case::unsupportedListing;
}

// One raw listing of the folder. A listing over its limit is too large even
// when the server also refused the command.
std::string listing(const RemotePath& folder, const Connection& connection,
                    CancellationToken& token, ListingMode mode) {
    const Session session{connection.url(folder, true), connection};
    const OwnedResult result(tvl_list(session.url.c_str(), session.user(), session.password(),
                                      session.tls(), static_cast<int>(mode), token.record()));
    throwIfCancelled(token);
    if (result->flag)
        throw TervalaneError(TervalaneError::Case::listingTooLarge);
    // Tested before the code, since a rejected command may also come with a failing code, and
    // callers need unsupportedListing to try another kind.
    if (refusesCommand(result->reply))
        throw TervalaneError(TervalaneError::Case::unsupportedListing);
    // On FTP the final reply must be 2xx as well: code 0 with reply 426 could mean a listing cut
    // short, so it ends in throwFailure.
    if (result->code == 0 && (isSFTP(connection) || (result->reply >= 200 && result->reply <= 299)))
        return std::string(result.bytes());
    throwFailure(*result, connection);
}

std::vector<RemoteEntry> legacyEntries(const RemotePath& folder, const Connection& connection,
                                       CancellationToken& token,
                                       ListingMode mode = ListingMode::plain) {
    const std::string reply = listing(folder, connection, token, mode);
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    return DirectoryListing::parseLegacy(reply, connection.filenameEncoding(), Date::now(), *zone);
}

// An answer that cannot stand for the folder, while the server still works.
bool isRefusedAnswer(const TervalaneError& error) {
    // A network error counts only when a server reply of 400 or more came with it. A dropped
    // connection, a cancellation or a listing over its limit is not a refusal, and trying again
    // with plain LIST would hide it.
    switch (error.kind()) {
    case TervalaneError::Case::unsupportedListing:
    case TervalaneError::Case::malformedListing:
        return true;
    case TervalaneError::Case::network:
        return error.serverReply() >= 400;
    default:
        return false;
    }
}

// Many LIST-only servers leave out names beginning with "." unless asked
// with "-a"; others refuse "-a" or take it for a file name. Only an answer
// that parses and names something is trusted; otherwise the plain LIST is.
std::vector<RemoteEntry> legacyEntriesWithHidden(const RemotePath& folder,
                                                 const Connection& connection,
                                                 CancellationToken& token) {
    try {
        std::vector<RemoteEntry> entries =
            legacyEntries(folder, connection, token, ListingMode::withHidden);
        // An empty answer proves nothing here, so a truly empty folder costs a second LIST.
        if (!entries.empty())
            return entries;
    } catch (const TervalaneError& error) {
        if (!isRefusedAnswer(error))
            throw;
    }
    return legacyEntries(folder, connection, token);
}

// Links and unknown kinds do not count: a missing mode on them alone is not worth another LIST.
bool needsModes(const std::vector<RemoteEntry>& entries) {
    for (const RemoteEntry& entry : entries)
        if ((entry.kind() == EntryKind::file || entry.kind() == EntryKind::directory) &&
            !entry.mode)
            return true;
    return false;
}

// MLSD often leaves out permission bits; LIST lines of the same name, kind and
// size supply them. The first LIST line of a name counts.
void fillModes(std::vector<RemoteEntry>& entries, const std::vector<RemoteEntry>& legacy) {
    // Holds pointers into legacy, which must stay unchanged while the map is in use. emplace keeps
    // the first line of an id and ignores later ones.
    std::unordered_map<std::string, const RemoteEntry*> byId;
    for (const RemoteEntry& entry : legacy)
        byId.emplace(entry.id(), &entry);
    for (RemoteEntry& entry : entries) {
        if (entry.mode)
            continue;
        const auto found = byId.find(entry.id());
        if (found == byId.end())
            continue;
        const RemoteEntry& line = *found->second;
        // An entry without a size agrees with any line; one of 120 bytes needs a line of 120
        // bytes. A file whose size differs between the two replies thus stays without a mode.
        const bool sizesAgree = !entry.size() || (line.size() && *line.size() == *entry.size());
        if (line.kind() == entry.kind() && sizesAgree)
            entry.mode = line.mode;
    }
}

// The MLSD entries are whole without modes: a LIST that fails to supply them
// leaves them as they are.
void addModes(std::vector<RemoteEntry>& entries, const RemotePath& folder,
              const Connection& connection, CancellationToken& token) {
    try {
        fillModes(entries, legacyEntries(folder, connection, token));
    } catch (const TervalaneError& error) {
        // Cancellation is the one error that must get through; swallowing it would return a list
        // to a caller who has already given up.
        if (error.kind() == TervalaneError::Case::cancelled)
            throw;
    }
}

// MLSD on the FTP variants, else LIST; unsupportedListing when neither works.
std::vector<RemoteEntry> longEntries(const RemotePath& folder, const Connection& connection,
                                     CancellationToken& token, bool requireModes, bool withHidden) {
    if (isSFTP(connection))
        return legacyEntries(folder, connection, token);
    try {
        std::vector<RemoteEntry> entries = DirectoryListing::parseMLSD(
            listing(folder, connection, token, ListingMode::mlsd), connection.filenameEncoding());
        // The additional LIST is sent only when modes are asked for and a file or folder lacks
        // one.
        if (requireModes && needsModes(entries))
            addModes(entries, folder, connection, token);
        return entries;
    } catch (const TervalaneError& error) {
        // Only an unsupported MLSD leads on to LIST. A malformed or oversized MLSD reply is thrown
        // to the caller.
        if (!isUnsupported(error))
            throw;
    }
    return withHidden ? legacyEntriesWithHidden(folder, connection, token)
                      : legacyEntries(folder, connection, token);
}

// Formats the seconds in UTC as fourteen digits: 0 becomes "19700101000000".
std::string modificationText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

} // namespace

std::vector<RemoteEntry> CurlTransport::list(const RemotePath& folder, const Connection& connection,
                                             CancellationToken& token, bool allowNamesOnly,
                                             bool requireModes) const {
    throwIfCancelled(token);
    configure(token, connection);
    try {
        return longEntries(folder, connection, token, requireModes, false);
    } catch (const TervalaneError& error) {
        // Names alone are accepted only on FTP, only when the caller allows them, and only after
        // both MLSD and LIST were refused.
        if (!isUnsupported(error) || !allowNamesOnly || isSFTP(connection))
            throw;
    }

    std::vector<RemoteEntry> entries = DirectoryListing::parseNames(
        listing(folder, connection, token, ListingMode::names), connection.filenameEncoding());
    const auto deadline = ContinuousClock::now() + enrichmentBudget;
    for (std::size_t index = 0; index < entries.size() && index < enrichedNames; ++index) {
        // The time left shrinks with each entry and is passed on as that entry's timeout, so one
        // slow answer cannot outlast the shared budget. Below one millisecond the loop stops, and
        // no zero or negative timeout is ever passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - ContinuousClock::now());
        if (left.count() < 1)
            break;
        if (!entries[index].namesOnly.value_or(false))
            continue;
        try {
            entries[index] = inspectNamedEntry(entries[index], folder, connection, token,
                                               static_cast<int>(left.count()));
        } catch (const TervalaneError& error) {
            // Code 28 ends the enrichment but keeps the list, including the entries already
            // inspected; any other error discards it.
            if (error.kind() == TervalaneError::Case::network && error.transportCode() == 28)
                break;
            throw;
        }
    }
    return entries;
}

std::vector<RemoteEntry> CurlTransport::listWithHidden(const RemotePath& folder,
                                                       const Connection& connection,
                                                       CancellationToken& token) const {
    throwIfCancelled(token);
    configure(token, connection);
    return longEntries(folder, connection, token, false, true);
}

RemoteEntry CurlTransport::inspectNamedEntry(const RemoteEntry& entry, const RemotePath& parent,
                                             const Connection& connection, CancellationToken& token,
                                             int timeoutMilliseconds) const {
    if (!entry.namesOnly.value_or(false))
        return entry;
    const RemotePath path = parent.appending(entry.name());
    Inspection found{};
    try {
        found = inspect(path, connection, token, false, timeoutMilliseconds);
    } catch (const TervalaneError& error) {
        // These errors mean the server gave no facts for this name, as it may for a folder, so the
        // bare entry is kept and the listing goes on.
        if (error.kind() == TervalaneError::Case::unknownSize ||
            (error.kind() == TervalaneError::Case::network &&
             (refusesCommand(error.serverReply()) || error.serverReply() == 550)))
            return entry;
        throw;
    }
    // A negative modification time stands for none and must not reach modificationText, which
    // would format it as a date before 1970.
    RemoteEntry inspected(entry.name(), EntryKind::file, found.size,
                          found.modificationTime < 0
                              ? std::nullopt
                              : std::optional(modificationText(found.modificationTime)));
    inspected.wireName = entry.wireName;
    // Still marked as names only despite its new facts, so later single looks, which skip such
    // entries, do not compare against it.
    inspected.namesOnly = true;
    return inspected;
}

} // namespace tervalane
