/*
 * Turns typed transfer requests into blocking calls of the tvl_ bridge and their results into
 * return values or TervalaneError. A file operation prepares the token with configure, builds a
 * Session from the connection and the file's URL, and passes the token's record to the bridge,
 * which is how cancellation and progress reach a running call. The OwnedResult is then judged in a
 * fixed order: cancellation first, then the outcome the bridge reports, then the byte count or
 * text it returned. Resumed downloads add a proof of the local bytes before any new ones are
 * fetched.
 */
#include "transport/CurlTransport.h"

#include "transport/BridgeCall.h"
#include "transport/TervalaneError.h"

#include <algorithm>

namespace tervalane {

using namespace bridgeCall;

namespace {

// Inclusive bounds on the length of a host key blob; presentedKey returns nothing shorter or
// longer.
constexpr std::int64_t smallestKey = 4;
constexpr std::int64_t largestKey = 16384;

// The file URL: from the server's root, not from the sign-in folder.
Session fileSession(const Connection& connection, const RemotePath& file) {
    return {connection.url(file, false), connection};
}

// Whether a verification proved the descriptor's first `expected` bytes.
void checkPrefix(const TVLResult& result, std::int64_t expected, const Connection& connection) {
    // The flag is judged before the code, so content that differs is reported as changedSource
    // even when the result also carries a failure code.
    if (result.flag)
        throw TervalaneError(TervalaneError::Case::changedSource);
    throwIfFailed(result, connection);
    // A call that succeeded but proved another number of bytes counts as a change too: 4000 proved
    // where 4096 were expected is changedSource.
    if (result.value != expected)
        throw TervalaneError(TervalaneError::Case::changedSource);
}

void checkUpload(const TVLResult& result, std::int64_t size, const Connection& connection,
                 const CancellationToken& token) {
    // Must come first: a cancelled transfer may also carry a failure code, which would otherwise
    // surface as a network error.
    throwIfCancelled(token);
    throwIfFailed(result, connection);
    throwIfReplyRefused(result, connection);
    // The value is compared with the whole size for both kinds of upload. An append of a 1000-byte
    // file from offset 400 must therefore report 1000, not 600.
    if (result.value != size)
        throw TervalaneError(TervalaneError::Case::changedSource);
}

// libcurl 7.88 reports an empty SFTP file's size as unknown, which would make
// every empty file unusable; its folder's listing still tells the size.
std::optional<std::int64_t> listedSize(const CurlTransport& transport, const RemotePath& file,
                                       const Connection& connection, CancellationToken& token) {
    // The root has no last component, so back() below would read from an empty list.
    if (file.isRoot())
        return std::nullopt;
    // Names are compared as raw bytes in the connection's encoding, because two different raw
    // names could look alike once decoded. An entry without a wire name is compared by the bytes
    // of its display name. The first match decides, and a match that is not a file gives no size.
    const Bytes name = connection.filenameEncoding().bytes(file.components().back());
    for (const RemoteEntry& entry : transport.list(file.parent(), connection, token))
        if (entry.wireName.value_or(bytesOf(entry.name())) == name)
            return entry.kind() == EntryKind::file ? entry.size() : std::nullopt;
    return std::nullopt;
}

} // namespace

CurlTransport::Inspection CurlTransport::inspect(const RemotePath& file,
                                                 const Connection& connection,
                                                 CancellationToken& token, bool requireModified,
                                                 int timeoutMilliseconds) const {
    configure(token, connection);
    const Session session = fileSession(connection, file);
    // -1 means unknown for both fields, and a field the bridge leaves untouched keeps it.
    Inspection found{-1, -1};
    const OwnedResult result(tvl_inspect_with_timeout(
        session.url.c_str(), session.user(), session.password(), session.tls(), token.record(),
        &found.size, &found.modificationTime,
        std::clamp(timeoutMilliseconds, 1, defaultInspectionTimeoutMilliseconds)));
    throwIfCancelled(token);
    throwIfFailed(*result, connection);
    // Runs only after the inspection itself succeeded, so a real failure is never hidden behind a
    // second request. If the listing knows no size either, -1 stays and the check below throws.
    if (found.size == -1 && isSFTP(connection))
        found.size = listedSize(*this, file, connection, token).value_or(-1);
    // A missing time is passed on to the caller as -1 unless requireModified is set; a missing
    // size is always an error.
    if (found.size == -1 || (requireModified && found.modificationTime == -1))
        throw TervalaneError(TervalaneError::Case::unknownSize);
    return found;
}

void CurlTransport::download(const RemotePath& file, const Connection& connection,
                             std::int64_t expected, int descriptor, std::int64_t offset,
                             CancellationToken& token) const {
    throwIfCancelled(token);
    configure(token, connection);
    if (offset < 0 || offset > expected)
        throw TervalaneError(TervalaneError::Case::invalidStage);
    token.resetDownloadProgress();
    const Session session = fileSession(connection, file);

    // At offset 0 there are no local bytes to prove. For an expected size of 1000, offset 400
    // proves the first 400 bytes and then fetches the rest, while offset 1000 compares the
    // complete contents, which also catches a server file that has grown, and returns without a
    // transfer.
    if (offset > 0) {
        const OwnedResult proof(
            offset == expected
                ? tvl_verify_contents(session.url.c_str(), session.user(), session.password(),
                                      session.tls(), descriptor, offset, token.record())
                : tvl_verify_prefix(session.url.c_str(), session.user(), session.password(),
                                    session.tls(), descriptor, offset, token.record()));
        throwIfCancelled(token);
        checkPrefix(*proof, offset, connection);
        // Progress restarts at the proven offset, so the transfer below counts on from the bytes
        // already present.
        tvl_reset_download_progress(token.record(), offset);
        if (offset == expected)
            return;
    }

    const OwnedResult result(tvl_download_from(session.url.c_str(), session.user(),
                                               session.password(), session.tls(), descriptor,
                                               expected, offset, token.record()));
    throwIfCancelled(token);
    if (result->flag)
        throw TervalaneError(TervalaneError::Case::changedSource);
    throwIfFailed(*result, connection);
    throwIfReplyRefused(*result, connection);
    // The bridge's value covers the proven part as well: resuming at 400 of 1000 must still end at
    // 1000.
    if (result->value != expected)
        throw TervalaneError(TervalaneError::Case::changedSource);
}

void CurlTransport::upload(const RemotePath& file, const Connection& connection, int descriptor,
                           std::int64_t size, CancellationToken& token) const {
    configure(token, connection);
    throwIfCancelled(token);
    const Session session = fileSession(connection, file);
    const OwnedResult result(tvl_upload(session.url.c_str(), session.user(), session.password(),
                                        session.tls(), descriptor, size, token.record()));
    checkUpload(*result, size, connection, token);
}

void CurlTransport::appendUpload(const RemotePath& file, const Connection& connection,
                                 int descriptor, std::int64_t size, std::int64_t verifiedOffset,
                                 CancellationToken& token) const {
    // Only the range is checked here. That the server already holds exactly the bytes before
    // verifiedOffset is the caller's duty, since nothing in this method compares them.
    if (verifiedOffset < 0 || verifiedOffset > size)
        throw TervalaneError(TervalaneError::Case::invalidStage);
    configure(token, connection);
    throwIfCancelled(token);
    const Session session = fileSession(connection, file);
    const OwnedResult result(tvl_append_upload(session.url.c_str(), session.user(),
                                               session.password(), session.tls(), descriptor, size,
                                               verifiedOffset, token.record()));
    checkUpload(*result, size, connection, token);
}

void CurlTransport::compareContents(const RemotePath& file, const Connection& connection,
                                    int descriptor, std::int64_t size,
                                    CancellationToken& token) const {
    throwIfCancelled(token);
    if (size < 0)
        throw TervalaneError(TervalaneError::Case::invalidStage);
    configure(token, connection);
    const Session session = fileSession(connection, file);
    const OwnedResult result(tvl_verify_contents(session.url.c_str(), session.user(),
                                                 session.password(), session.tls(), descriptor,
                                                 size, token.record()));
    throwIfCancelled(token);
    // Size 0 is allowed and goes through the same check, with 0 as the count to be proved.
    checkPrefix(*result, size, connection);
}

RemotePath CurlTransport::loginDirectory(const Connection& connection,
                                         CancellationToken& token) const {
    configure(token, connection);
    const Session session{connection.origin() + "/", connection};
    const OwnedResult result(tvl_login_directory(
        session.url.c_str(), session.user(), session.password(), session.tls(), token.record()));
    throwIfCancelled(token);
    // A view into the result's own memory, so result has to outlive the loop that splits it.
    const std::string_view folder = result.bytes();
    // A reply that is not an absolute path is treated as a failure even when the code is 0, as the
    // components below are counted from the root.
    if (result->code != 0 || !folder.starts_with('/'))
        throwFailure(*result, connection);
    std::vector<std::string> names;
    // Empty pieces are skipped, so "/home//ann/" gives "home" and "ann", and "/" alone gives no
    // names, which is the root. When no further slash is found, min turns npos into the end of the
    // text and the loop stops after that piece.
    for (std::size_t start = 0; start < folder.size();) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        if (end > start)
            names.push_back(
                connection.filenameEncoding().display(bytesOf(folder.substr(start, end - start))));
        start = end + 1;
    }
    return RemotePath(std::move(names));
}

Bytes CurlTransport::presentedKey(std::string_view host, std::int64_t port,
                                  CancellationToken& token) {
    if (port < 1 || port > 65535)
        throw TervalaneError(TervalaneError::Case::invalidPort);
    // The host is validated before it becomes part of the URL. There is no Connection here, so the
    // token is used without configure.
    const std::string url =
        "sftp://" + Connection::validatedHost(host, true) + ":" + std::to_string(port) + "/";
    const OwnedResult result(tvl_inspect_host_key(url.c_str(), token.record()));
    throwIfCancelled(token);
    if (result->code == 0 && result->length >= smallestKey && result->length <= largestKey)
        return bytesOf(result.bytes());
    if (result->code == 60)
        throw TervalaneError(TervalaneError::Case::sshHostKeyMismatch);
    throw TervalaneError::network(result->code, 0);
}

bool CurlTransport::supports(TransferProtocol transport) {
    // Both FTPS variants depend on the same libcurl protocol. Without a default label the compiler
    // can warn about a newly added case; the return after the switch answers for a value outside
    // the enumerators.
    switch (transport.kind()) {
    case TransferProtocol::Case::sftp:
        return tvl_supports_protocol("sftp") != 0;
    case TransferProtocol::Case::explicitFTPS:
    case TransferProtocol::Case::implicitFTPS:
        return tvl_supports_protocol("ftps") != 0;
    case TransferProtocol::Case::ftp:
        return tvl_supports_protocol("ftp") != 0;
    }
    return false;
}

std::string CurlTransport::version() {
    return tvl_curl_version();
}

void CurlTransport::setNetworkDefaults(std::int64_t connectionTimeoutSeconds,
                                       std::int64_t stallTimeoutSeconds, bool keepalive) {
    // Clamping happens in 64 bits before the narrowing, so a negative or huge setting cannot wrap
    // around: -1 becomes 15 for the connection timeout and 30 for the stall timeout.
    tvl_set_network_defaults(
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(connectionTimeoutSeconds, 15, 120)),
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(stallTimeoutSeconds, 30, 300)),
        keepalive ? 1 : 0);
}

void CurlTransport::setTotalBandwidth(std::int64_t download, std::int64_t upload) {
    tvl_set_total_bandwidth(download, upload);
}

} // namespace tervalane
