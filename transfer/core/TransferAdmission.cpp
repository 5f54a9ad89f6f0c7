/*
 * Reduces an upload's host and folder to a folded form, tells whether two such forms overlap, and
 * works out the wait before a failed transfer is tried again. Folding is done once, when a
 * Destination is built, so collide only walks the components both paths have. retryDelay stands
 * apart from both and judges an error by its kind, then the limits, then its codes. No state is
 * kept between calls.
 */
#include "transfer/core/TransferAdmission.h"

#include "platform/Unicode.h"
#include "transport/TervalaneError.h"

#include <algorithm>

namespace tervalane::TransferAdmission {

namespace {

// Only the ends are trimmed: ".files.example." gives "files.example", and a host of nothing but
// dots gives an empty text.
std::string_view withoutOuterDots(std::string_view host) {
    const std::size_t first = host.find_first_not_of('.');
    if (first == std::string_view::npos)
        return {};
    return host.substr(first, host.find_last_not_of('.') - first + 1);
}

// libcurl: could not resolve host, could not connect, timed out, got nothing,
// send error, receive error.
constexpr std::int64_t transientTransportCodes[] = {6, 7, 28, 52, 55, 56};
// FTP: service closing, no data connection, transfer aborted, file busy,
// local error on the server.
constexpr std::int64_t transientReplies[] = {421, 425, 426, 450, 451};

constexpr std::int64_t retryLimit = 10;
constexpr std::int64_t longestDelay = 120;

template <std::size_t count>
bool contains(const std::int64_t (&values)[count], std::int64_t value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

} // namespace

Destination::Destination(std::string_view host, const RemotePath& path)
    : host(unicode::lowercased(withoutOuterDots(host))) {
    for (const std::string& component : path.components())
        this->path.push_back(unicode::foldedCaseDiacriticsWidth(component));
}

bool collide(const Destination& a, const Destination& b) {
    if (!unicode::canonicallyEquivalent(a.host, b.host))
        return false;
    // Comparing only the shared depth makes a parent match its descendants: a/b collides with
    // a/b/c but not with a/d, and the root, with no components, collides with every folder on its
    // host.
    const std::size_t shared = std::min(a.path.size(), b.path.size());
    for (std::size_t i = 0; i < shared; ++i)
        if (!unicode::canonicallyEquivalent(a.path[i], b.path[i]))
            return false;
    return true;
}

std::optional<std::int64_t> retryDelay(const std::exception& error, std::int64_t attempt,
                                       std::int64_t maximum) {
    const auto* failure = dynamic_cast<const TervalaneError*>(&error);
    if (!failure || failure->kind() != TervalaneError::Case::network)
        return std::nullopt;
    // A negative maximum counts as zero, which refuses even attempt 0.
    const std::int64_t limit = std::min(std::max<std::int64_t>(maximum, 0), retryLimit);
    const std::int64_t reply = failure->serverReply();
    // A permanent reply (500 and up) is never retried, whatever the transport said.
    if (attempt < 0 || attempt >= limit || reply >= 500)
        return std::nullopt;
    if (!contains(transientTransportCodes, failure->transportCode()) &&
        !contains(transientReplies, reply))
        return std::nullopt;
    // Attempt 0 gives 2, attempt 5 gives 64, and attempt 6 gives 128, cut to 120. The limit above
    // keeps the shift at 9 or less, so it cannot overflow.
    return std::min<std::int64_t>(std::int64_t{2} << attempt, longestDelay);
}

} // namespace tervalane::TransferAdmission
