#pragma once

#include "bridge/tvl.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <string>
#include <string_view>

// What every typed operation does around its bridge calls. Internal to the
// typed front.
namespace tervalane::bridgeCall {

// Frees the bridge's buffer however the operation ends.
class OwnedResult {
public:
    explicit OwnedResult(TVLResult result) : result_(result) {}
    ~OwnedResult() { tvl_result_free(result_); }
    OwnedResult(const OwnedResult&) = delete;
    OwnedResult& operator=(const OwnedResult&) = delete;

    const TVLResult& operator*() const { return result_; }
    const TVLResult* operator->() const { return &result_; }
    std::string_view bytes() const;

private:
    TVLResult result_;
};

// Hands the connection's settings to the token's record: the data
// connection mode, the filename encoding and, for SFTP, the pinned key, key
// file and sign-in method. The record keeps its signed-in session only for
// the same settings.
void configure(CancellationToken& token, const Connection& connection);

// The arguments every bridge operation starts with.
struct Session {
    std::string url;
    const Connection& connection;
    const char* user() const { return connection.username().c_str(); }
    const char* password() const { return connection.password().c_str(); }
    int tls() const { return connection.transport() == TransferProtocol::explicitFTPS; }
};

bool isSFTP(const Connection& connection);
// The absolute server path in the site's encoding as a command argument
// (unsafeName for the root). SFTP commands take it quoted, with quotes and
// backslashes escaped, so a name can neither end the argument nor add another.
std::string pathArgument(const RemotePath& path, const Connection& connection);
void throwIfCancelled(const CancellationToken& token);
// A failed call: localIO when a local write or read ended it, sshHostKeyMismatch
// for code 60 on SFTP, else network(code, reply).
[[noreturn]] void throwFailure(const TVLResult& result, const Connection& connection);
void throwIfFailed(const TVLResult& result, const Connection& connection);
// On the FTP variants a transfer also fails on a reply outside 200...299.
void throwIfReplyRefused(const TVLResult& result, const Connection& connection);

} // namespace tervalane::bridgeCall
