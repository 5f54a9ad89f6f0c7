/*
 * Asks the server about entries already known from a listing and reports what is there now. A look
 * carries an entry, a modification time on SFTP, and whether its finding is certain; certain
 * without an entry means the entry is absent. lookAtEntry asks about one entry, while
 * lookAtEntries batches the questions on SFTP and asks one by one on FTP. Both turn answers into
 * entries through lookOf. currentLook accepts a single look only when it equals the known entry,
 * and otherwise settles the matter with a listing of the whole folder.
 */
#include "transport/BridgeCall.h"
#include "transport/CurlTransport.h"
#include "transport/DirectoryListing.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <charconv>

namespace tervalane {

using namespace bridgeCall;

namespace {

// libssh2's attribute flags and the file type bits of SFTP permissions.
constexpr unsigned long hasSize = 0x1;
constexpr unsigned long hasPermissions = 0x4;
constexpr unsigned long hasTimes = 0x8;
// The type bits are compared as a whole, not tested one by one: 0100644 masked with 0170000 gives
// 0100000, which is neither folder nor link.
constexpr unsigned long typeBits = 0170000;
constexpr unsigned long directoryType = 0040000;
constexpr unsigned long linkType = 0120000;
constexpr unsigned long permissionBits = 07777;

// The flags tell which of the other fields the server really supplied, so a zero elsewhere means
// nothing until its flag has been checked.
struct Attributes {
    unsigned long flags = 0;
    unsigned long permissions = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};

// "<flags> <permissions> <size> <mtime>"; none when the text is not that.
std::optional<Attributes> attributesOf(std::string_view text) {
    Attributes read;
    unsigned long long size = 0;
    unsigned long modified = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    // Reads one number at the current position and steps over the single space after it; the last
    // number must end exactly where the text ends. "13 33188 120 1700000000" gives flags 13 (1 + 4
    // + 8, so size, permissions and times are all present), permissions 0100644, size 120 and the
    // seconds. A sign, a doubled space or trailing text makes it fail.
    const auto number = [&](auto& value, bool last) {
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == at ||
            (last ? next != end : next == end || *next != ' '))
            return false;
        at = last ? next : next + 1;
        return true;
    };
    // The order of the calls is the order of the fields, as each call moves the shared position
    // on. The size is read unsigned and bounded here so that the cast below cannot turn it
    // negative.
    if (!number(read.flags, false) || !number(read.permissions, false) || !number(size, false) ||
        !number(modified, true) || size > static_cast<unsigned long long>(INT64_MAX))
        return std::nullopt;
    read.size = static_cast<std::int64_t>(size);
    read.modified = static_cast<std::int64_t>(modified);
    return read;
}

// The entry as the SFTP long listing shows it: its type from the first
// letter of the permissions, a size for anything but folders and links.
std::optional<RemoteEntry> entryOf(const Attributes& attributes, const RemoteEntry& named) {
    if (!(attributes.flags & hasPermissions))
        return std::nullopt;
    // Whatever is neither folder nor link counts as a file, and so needs a size. Permissions
    // 0120777 give a link with mode 0777 and no size.
    const unsigned long type = attributes.permissions & typeBits;
    const EntryKind kind = type == directoryType ? EntryKind::directory
                           : type == linkType    ? EntryKind::symbolicLink
                                                 : EntryKind::file;
    std::optional<std::int64_t> size;
    if (kind == EntryKind::file) {
        if (!(attributes.flags & hasSize))
            return std::nullopt;
        size = attributes.size;
    }
    // The answer holds attributes but no name, so the name and its raw bytes are carried over from
    // the known entry.
    RemoteEntry entry(named.name(), kind, size);
    entry.wireName = named.wireName;
    entry.mode = static_cast<std::int64_t>(attributes.permissions & permissionBits);
    return entry;
}

// The server turned the single-entry form down (or, on FTP, does not offer
// it), while the session still works.
bool isRefusal(const TVLResult& result, const Connection& connection) {
    // On SFTP the code alone decides. On FTP a refusal needs code 0 together with the flag or a
    // reply of 400 or more; a nonzero code is left for throwIfFailed.
    if (isSFTP(connection))
        return result.code == 78 || result.code == 21;
    return result.code == 0 && (result.flag || result.reply >= 400);
}

// The single entry from the bridge's answer; none when it does not carry the
// facts the listing would. SFTP's attributes also give the entry's
// modification seconds.
CurlTransport::EntryLook lookOf(std::string_view answer, const RemoteEntry& named,
                                const Connection& connection) {
    CurlTransport::EntryLook look;
    if (isSFTP(connection)) {
        // Text that does not parse is a failure and throws, whereas well-formed attributes that
        // lack permissions, or a file's size, merely leave the look without an entry.
        const std::optional<Attributes> attributes = attributesOf(answer);
        if (!attributes)
            throw TervalaneError::network(8, 0);
        look.entry = entryOf(*attributes, named);
        if (look.entry && (attributes->flags & hasTimes))
            look.modificationTime = attributes->modified;
    } else {
        // The raw bytes from the listing take precedence; the name is encoded again only when none
        // were kept.
        const Bytes raw = named.wireName ? *named.wireName : bytesOf(named.name());
        try {
            look.entry = DirectoryListing::parseMLSTEntry(answer, textView(raw),
                                                          connection.filenameEncoding());
        } catch (const TervalaneError& error) {
            // A malformed answer leaves the look uncertain, so that callers can fall back on a
            // listing; any other error is passed on.
            if (error.kind() != TervalaneError::Case::malformedListing)
                throw;
        }
    }
    look.certain = look.entry.has_value();
    return look;
}

// Names-only and uncertain entries lack the facts a look is compared with:
// no look is asked for them.
bool isLookedAt(const RemoteEntry& entry) {
    return !entry.namesOnly.value_or(false) && !entry.uncertainName.value_or(false);
}

} // namespace

std::optional<RemoteEntry> CurlTransport::singleEntry(const RemoteEntry& entry,
                                                      const RemotePath& parent,
                                                      const Connection& connection,
                                                      CancellationToken& token) const {
    return lookAtEntry(entry, parent, connection, token).entry;
}

CurlTransport::EntryLook CurlTransport::lookAtEntry(const RemoteEntry& entry,
                                                    const RemotePath& parent,
                                                    const Connection& connection,
                                                    CancellationToken& token) const {
    // Cancellation and configuration come first even for an entry that is not looked at, so a
    // cancelled token still throws instead of yielding an empty look.
    throwIfCancelled(token);
    configure(token, connection);
    if (!isLookedAt(entry))
        return {};
    const Session session{connection.url(RemotePath::root(), true), connection};
    const std::string argument = pathArgument(entry.pathIn(parent), connection);
    const OwnedResult result(tvl_entry(session.url.c_str(), session.user(), session.password(),
                                       session.tls(), argument.c_str(), token.record()));
    throwIfCancelled(token);
    // Must come before throwIfFailed, which would otherwise get the refusal's code as a failure.
    // Only code 78 on SFTP proves absence; code 21 gives a look that is neither an entry nor a
    // certain absence.
    if (isRefusal(*result, connection))
        return {looksTellAbsence(connection) && result->code == 78, std::nullopt, std::nullopt};
    throwIfFailed(*result, connection);
    return lookOf(result.bytes(), entry, connection);
}

std::vector<CurlTransport::EntryLook>
CurlTransport::lookAtEntries(const std::vector<RemoteEntry>& entries, const RemotePath& parent,
                             const Connection& connection, CancellationToken& token) const {
    std::vector<EntryLook> looks(entries.size());
    if (!isSFTP(connection)) {
        for (std::size_t index = 0; index < entries.size(); ++index)
            looks[index] = lookAtEntry(entries[index], parent, connection, token);
        return looks;
    }
    // The others keep an unknown look, as from lookAtEntry.
    std::vector<std::size_t> asked;
    // Indexes are kept instead of entries so that each answer lands at its entry's own position,
    // even when others in between were skipped.
    for (std::size_t index = 0; index < entries.size(); ++index)
        if (isLookedAt(entries[index]))
            asked.push_back(index);
    constexpr std::size_t mostPerRequest = 1000;
    // With 2500 entries to ask about, the requests cover 0 to 999, 1000 to 1999 and 2000 to 2499.
    // When none are asked, no request is made.
    for (std::size_t first = 0; first < asked.size(); first += mostPerRequest) {
        throwIfCancelled(token);
        configure(token, connection);
        const std::size_t last = std::min(asked.size(), first + mostPerRequest);
        std::vector<std::string> arguments;
        for (std::size_t at = first; at < last; ++at)
            arguments.push_back(pathArgument(entries[asked[at]].pathIn(parent), connection));
        // Filled only once arguments is complete: adding a string could move the earlier ones and
        // leave these pointers dangling. Neither vector may change until the call returns.
        std::vector<const char*> texts;
        for (const std::string& argument : arguments)
            texts.push_back(argument.c_str());
        const Session session{connection.url(RemotePath::root(), true), connection};
        const OwnedResult result(tvl_entries(session.url.c_str(), session.user(),
                                             session.password(), texts.data(),
                                             static_cast<int>(texts.size()), token.record()));
        throwIfCancelled(token);
        throwIfFailed(*result, connection);
        std::string_view lines = result.bytes();
        // Answers are matched to questions purely by order, one line for each path. Each line must
        // end in a newline, the last one included, or the whole call throws.
        for (std::size_t at = first; at < last; ++at) {
            const std::size_t end = lines.find('\n');
            if (end == std::string_view::npos)
                throw TervalaneError::network(8, 0);
            const std::string_view line = lines.substr(0, end);
            lines.remove_prefix(end + 1);
            EntryLook& look = looks[asked[at]];
            if (line.starts_with("status ")) {
                // As one look's refusal: no such file or path is an absence.
                const std::string_view status = line.substr(7);
                // The entry stays empty, so "status 2" becomes a certain absence, while "status 4"
                // remains unknown and does not fail the rest of the batch.
                look.certain = status == "2" || status == "10";
            } else {
                look = lookOf(line, entries[asked[at]], connection);
            }
        }
    }
    return looks;
}

// An FTP refusal can also mean that the command is not offered, so there a missing entry in a look
// proves nothing.
bool CurlTransport::looksTellAbsence(const Connection& connection) {
    return isSFTP(connection);
}

std::optional<RemoteEntry> CurlTransport::currentEntry(const RemoteEntry& entry,
                                                       const RemotePath& parent,
                                                       const Connection& connection,
                                                       CancellationToken& token,
                                                       FolderLook fallback) const {
    return currentLook(entry, parent, connection, token, fallback).entry;
}

CurlTransport::EntryLook CurlTransport::currentLook(const RemoteEntry& entry,
                                                    const RemotePath& parent,
                                                    const Connection& connection,
                                                    CancellationToken& token,
                                                    FolderLook fallback) const {
    // Even a certain absence from the single look goes on to the listing; only an entry equal to
    // the known one saves that second request.
    EntryLook single = lookAtEntry(entry, parent, connection, token);
    if (single.entry && *single.entry == entry)
        return single;
    // The single entry cannot be had, or not with the listing's facts, or it
    // differs from the entry (which may have come from another kind of
    // listing than the one entry's facts match): the folder's listing holds.
    const std::vector<RemoteEntry> entries =
        fallback == FolderLook::listedWithHidden
            ? listWithHidden(parent, connection, token)
            : list(parent, connection, token, fallback == FolderLook::listedOrNamesOnly, false);
    // Matched by id, not by full equality, so an entry whose size or mode has changed is still
    // found and returned with its new facts.
    const std::string id = entry.id();
    const auto found =
        std::ranges::find_if(entries, [&](const RemoteEntry& other) { return other.id() == id; });
    // A complete listing without the id settles the absence, so the look is certain on FTP too.
    if (found == entries.end())
        return {true, std::nullopt, std::nullopt};
    return {true, *found, std::nullopt};
}

} // namespace tervalane
