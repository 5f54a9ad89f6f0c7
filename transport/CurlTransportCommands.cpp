/*
 * Turns a file action into the text of one or two server commands and runs them in a single bridge
 * call. The maker methods fill just the fields that an action's kind uses. From these, perform has
 * commands choose the SFTP or FTP wording, then opens a session on the root folder, since the
 * command texts carry the paths themselves. Cancellation is checked before the call and again
 * before its result is judged.
 */
#include "transport/BridgeCall.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <cstdio>

namespace tervalane {

using namespace bridgeCall;

namespace {

constexpr std::int64_t largestMode = 07777;

// Writes the mode in octal with no leading zero: 493 becomes "755". The range check limits the
// text to four digits, which fit the buffer with their terminating null.
std::string octal(std::int64_t mode) {
    if (mode < 0 || mode > largestMode)
        throw TervalaneError(TervalaneError::Case::unsafeName);
    char text[8];
    std::snprintf(text, sizeof text, "%llo", static_cast<unsigned long long>(mode));
    return text;
}

struct Commands {
    std::string first;
    std::string second;
};

// Only an FTP rename fills the second text, because RNFR must be followed by RNTO; SFTP names both
// paths in one command.
Commands commands(const CurlTransport::FileAction& action, const Connection& connection) {
    using Kind = CurlTransport::FileAction::Kind;
    const bool sftp = isSFTP(connection);
    const std::string path = pathArgument(action.path(), connection);
    switch (action.kind()) {
    case Kind::createDirectory:
        return {(sftp ? "mkdir " : "MKD ") + path, {}};
    case Kind::remove:
        if (action.directory())
            return {(sftp ? "rmdir " : "RMD ") + path, {}};
        return {(sftp ? "rm " : "DELE ") + path, {}};
    case Kind::rename: {
        const std::string destination = pathArgument(action.destination(), connection);
        if (sftp)
            return {"rename " + path + " " + destination, {}};
        return {"RNFR " + path, "RNTO " + destination};
    }
    case Kind::permissions:
        return {(sftp ? "chmod " : "SITE CHMOD ") + octal(action.mode()) + " " + path, {}};
    }
    // Reached only by a kind that no case above handles.
    throw TervalaneError(TervalaneError::Case::unsafeName);
}

} // namespace

CurlTransport::FileAction CurlTransport::FileAction::createDirectory(RemotePath path) {
    return FileAction(Kind::createDirectory, std::move(path));
}

CurlTransport::FileAction CurlTransport::FileAction::remove(RemotePath path, bool directory) {
    FileAction action(Kind::remove, std::move(path));
    action.directory_ = directory;
    return action;
}

CurlTransport::FileAction CurlTransport::FileAction::rename(RemotePath from, RemotePath to) {
    FileAction action(Kind::rename, std::move(from));
    action.destination_ = std::move(to);
    return action;
}

CurlTransport::FileAction CurlTransport::FileAction::permissions(RemotePath path,
                                                                 std::int64_t mode) {
    FileAction action(Kind::permissions, std::move(path));
    action.mode_ = mode;
    return action;
}

void CurlTransport::perform(const FileAction& action, const Connection& connection,
                            CancellationToken& token) const {
    configure(token, connection);
    throwIfCancelled(token);
    const Commands text = commands(action, connection);
    const Session session{connection.url(RemotePath::root(), true), connection};
    // The call gets bare pointers into session and text, so both must outlive it. An empty second
    // text is passed as null.
    const OwnedResult result(tvl_mutate(
        session.url.c_str(), session.user(), session.password(), session.tls(), text.first.c_str(),
        text.second.empty() ? nullptr : text.second.c_str(), token.record()));
    throwIfCancelled(token);
    throwIfFailed(*result, connection);
}

} // namespace tervalane
