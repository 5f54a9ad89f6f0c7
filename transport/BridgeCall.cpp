/*
 * These helpers surround a bridge call. Beforehand, configure copies the connection's settings
 * into the token's record and pathArgument builds the path for a server command. Afterwards the
 * throw helpers turn a TVLResult into a TervalaneError: throwIfFailed judges by the result code,
 * throwIfReplyRefused by the FTP reply, so a transfer that must satisfy both needs both calls.
 */
#include "transport/BridgeCall.h"

#include "transport/TervalaneError.h"

namespace tervalane::bridgeCall {

std::string_view OwnedResult::bytes() const {
    // Ruling out lengths of 0 or less first keeps a negative length from turning into a huge size
    // in the cast below. The view points into the bridge's buffer, so it must not outlive this
    // object.
    if (!result_.data || result_.length <= 0)
        return {};
    return {result_.data, static_cast<std::size_t>(result_.length)};
}

bool isSFTP(const Connection& connection) {
    return connection.transport() == TransferProtocol::sftp;
}

std::string pathArgument(const RemotePath& path, const Connection& connection) {
    if (path.isRoot())
        throw TervalaneError(TervalaneError::Case::unsafeName);
    std::string bytes;
    for (const std::string& component : path.components()) {
        bytes += '/';
        bytes += textView(connection.filenameEncoding().bytes(component));
    }
    if (!isSFTP(connection))
        return bytes;
    std::string quoted = "\"";
    for (const char byte : bytes) {
        // For example, the path /a"b leaves this loop as "/a\"b and gets its closing quote on
        // return.
        if (byte == '"' || byte == '\\')
            quoted += '\\';
        quoted += byte;
    }
    return quoted + '"';
}

void configure(CancellationToken& token, const Connection& connection) {
    if (!tvl_set_active_ftp(token.record(), connection.activeFTP()) ||
        !tvl_set_filename_encoding(token.record(),
                                   static_cast<std::int32_t>(connection.filenameEncoding().kind())))
        throw TervalaneError(TervalaneError::Case::unsupportedProtocol);
    if (!isSFTP(connection))
        return;
    const std::optional<SSHCredentials>& ssh = connection.ssh();
    if (!ssh)
        throw TervalaneError(TervalaneError::Case::unknownHostKey);
    const std::string keyPath = ssh->key() ? ssh->key()->path() : std::string();
    if (!tvl_set_ssh(token.record(), ssh->pin().c_str(), keyPath.c_str()))
        throw TervalaneError(TervalaneError::Case::unknownHostKey);
    token.configureChallenges(*ssh);
}

void throwIfCancelled(const CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

void throwFailure(const TVLResult& result, const Connection& connection) {
    // A local error is tested first, so it wins over whatever code came with it and keeps its
    // errno.
    if (result.local_error != 0)
        throw TervalaneError::localIO(result.local_error);
    if (result.code == 60 && isSFTP(connection))
        throw TervalaneError(TervalaneError::Case::sshHostKeyMismatch);
    throw TervalaneError::network(result.code, result.reply);
}

void throwIfFailed(const TVLResult& result, const Connection& connection) {
    if (result.code != 0)
        throwFailure(result, connection);
}

void throwIfReplyRefused(const TVLResult& result, const Connection& connection) {
    if (!isSFTP(connection) && (result.reply < 200 || result.reply > 299))
        throw TervalaneError::network(0, result.reply);
}

} // namespace tervalane::bridgeCall
