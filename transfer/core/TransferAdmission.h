#pragma once

#include "transport/RemotePath.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What decides whether queued work may start: which server folder an upload
// writes into, and whether and when a failed transfer is tried again. Pure
// functions; any thread.
namespace tervalane::TransferAdmission {

// The server folder an upload writes into, folded so that names differing
// only in case, diacritics or character width count as one folder (servers
// on case-insensitive file systems would treat them as one).
struct Destination {
    Destination(std::string_view host, const RemotePath& path);

    // Without leading and trailing dots, lower-cased.
    std::string host;
    // Each component folded; the root is the empty list.
    std::vector<std::string> path;
};

// Two uploads collide when they write into the same host and one folder is
// the other or lies inside it; components compare by canonical equivalence.
bool collide(const Destination& a, const Destination& b);

// Seconds until a failed transfer is tried again, or nothing: only transient
// network failures are retried, at most min(maximum, 10) times, after 2, 4, 8
// ... seconds capped at 120. attempt counts the retries already scheduled.
std::optional<std::int64_t> retryDelay(const std::exception& error, std::int64_t attempt,
                                       std::int64_t maximum);

} // namespace tervalane::TransferAdmission
