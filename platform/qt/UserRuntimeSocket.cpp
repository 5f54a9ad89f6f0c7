/*
 * Holds what the local socket channels share: where a socket lives, who is at its other end, and
 * how to take over a path left by a dead process.
 */
#include "platform/qt/UserRuntimeSocket.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::platform {

std::optional<QString> userRuntimeSocketPath(const QString& name) {
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (!folder.startsWith('/'))
        return std::nullopt;
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused as no
    // directory. The mode must match exactly: 0750 is refused as well.
    if (lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid() || (status.st_mode & 0777) != 0700)
        return std::nullopt;
    return QString::fromLocal8Bit(folder) + "/" + name;
}

std::optional<uid_t> socketPeerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
        0)
        return std::nullopt;
    return credentials.uid;
}

bool listenReplacingStale(QLocalServer& server, const QString& path) {
    if (server.listen(path))
        return true;
    if (server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // The file exists, but only a live listener accepts a connection. If one answers within a
    // second its socket is left alone; otherwise the file is removed, since listen fails while it
    // is there.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000))
        return false;
    QLocalServer::removeServer(path);
    return server.listen(path);
}

} // namespace tervalane::platform
