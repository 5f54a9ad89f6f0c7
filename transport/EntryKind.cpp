/*
 * Converts entry kinds to fixed texts and back.
 */
#include "transport/EntryKind.h"

namespace tervalane {

std::string_view rawValue(EntryKind kind) {
    switch (kind) {
    case EntryKind::file:
        return "file";
    case EntryKind::directory:
        return "directory";
    case EntryKind::symbolicLink:
        return "symbolicLink";
    case EntryKind::unknown:
        return "unknown";
    }
    // Reached only by a value outside the four kinds.
    return {};
}

// Compares against rawValue, so both directions share one spelling; matching is exact, and "File"
// gives none.
std::optional<EntryKind> entryKindFromRawValue(std::string_view text) {
    for (const EntryKind kind :
         {EntryKind::file, EntryKind::directory, EntryKind::symbolicLink, EntryKind::unknown})
        if (rawValue(kind) == text)
            return kind;
    return std::nullopt;
}

} // namespace tervalane
