#include "platform/qt/SignInCallbackChannel.h"

#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::platform {

namespace {

std::optional<uid_t> peerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
        0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

std::optional<QString> SignInCallbackServer::socketPath() {
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (!folder.startsWith('/'))
        return std::nullopt;
    struct stat status {};
    if (lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid() || (status.st_mode & 0777) != 0700)
        return std::nullopt;
    return QString::fromLocal8Bit(folder) + "/tervalane-sign-in";
}

SignInCallbackServer::SignInCallbackServer(QObject* parent, uid_t user)
    : QObject(parent), user_(user) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SignInCallbackServer::accept);
}

bool SignInCallbackServer::listen() {
    const std::optional<QString> path = socketPath();
    if (!path)
        return false;
    if (server_.listen(*path))
        return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    QLocalSocket probe;
    probe.connectToServer(*path);
    if (probe.waitForConnected(1000))
        return false;
    QLocalServer::removeServer(*path);
    return server_.listen(*path);
}

void SignInCallbackServer::close() {
    server_.close();
}

void SignInCallbackServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUser(socket->socketDescriptor()) != user_) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > largestCallback)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(largestCallback + 1);
            socket->disconnectFromServer();
            if (!line.endsWith('\n'))
                return;
            emit callbackReceived(QString::fromUtf8(line.chopped(1)));
        });
    }
}

bool deliverSignInCallback(const QString& url, int timeoutMilliseconds) {
    const std::optional<QString> path = SignInCallbackServer::socketPath();
    const QByteArray message = url.toUtf8() + '\n';
    if (!path || message.size() > SignInCallbackServer::largestCallback)
        return false;
    QLocalSocket socket;
    socket.connectToServer(*path);
    if (!socket.waitForConnected(timeoutMilliseconds) ||
        peerUser(socket.socketDescriptor()) != getuid())
        return false;
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMilliseconds))
            return false;
    // The instance closes its end once it has read the line.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    return true;
}

} // namespace tervalane::platform
