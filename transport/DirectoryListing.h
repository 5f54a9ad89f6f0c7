#pragma once

#include "transport/FTPFilenameEncoding.h"
#include "transport/RemoteEntry.h"
#include "transport/TervalaneError.h"

#include <string_view>
#include <unicode/timezone.h>
#include <vector>

// The listing parsers. Each reads a whole reply or throws one TervalaneError
// (listingTooLarge, malformedListing, unsupportedListing, or unsafeName from
// the filename encoding); no partial list is ever returned. Only the folder's
// own and parent entries, and one leading "total" line of a LIST reply, are
// left out silently. Pure functions; any thread.
namespace tervalane::DirectoryListing {

// An MLSD reply: facts, one space, the name.
std::vector<RemoteEntry> parseMLSD(std::string_view listing, FTPFilenameEncoding encoding);

// The entry line of an MLST reply (facts, one space, the path as the server
// names it) as MLSD would list the entry of that raw name in its folder.
RemoteEntry parseMLSTEntry(std::string_view line, std::string_view rawName,
                           FTPFilenameEncoding encoding);

// A LIST reply (Unix long listing or DOS lines) or an SFTP long listing. Wall
// times are read in the display zone; a missing year is inferred from the
// reference date (normally now). A link line whose name the arrows leave in
// doubt gives an entry marked uncertainName, never a refused reply.
std::vector<RemoteEntry> parseLegacy(std::string_view reply, FTPFilenameEncoding encoding,
                                     Date referenceDate, const icu::TimeZone& displayTimeZone);

// An NLST reply: bare names, optionally prefixed with "./".
std::vector<RemoteEntry> parseNames(std::string_view reply, FTPFilenameEncoding encoding);

} // namespace tervalane::DirectoryListing
