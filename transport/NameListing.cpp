/*
 * Turns a reply of bare names into entries of unknown kind, one for each non-empty line that is
 * not the folder itself or its parent.
 */
#include "transport/DirectoryListing.h"
#include "transport/ListedEntries.h"
#include "transport/ListingLines.h"

namespace tervalane::DirectoryListing {

std::vector<RemoteEntry> parseNames(std::string_view reply, FTPFilenameEncoding encoding) {
    ListedEntries entries(reply);
    forEachLine(reply, [&](std::string_view line) {
        // The prefix goes first, so "./." is skipped too, and "./a" beside "a" counts as a
        // repeated name, which add refuses.
        if (line.starts_with("./"))
            line.remove_prefix(2);
        if (line == "." || line == "..")
            return;
        Bytes raw = bytesOf(line);
        RemoteEntry entry(encoding.display(raw), EntryKind::unknown);
        // A bare name carries no facts; its bytes are always kept.
        entry.wireName = std::move(raw);
        entry.namesOnly = true;
        entries.add(line, std::move(entry));
    });
    return entries.take();
}

} // namespace tervalane::DirectoryListing
