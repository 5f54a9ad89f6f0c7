/*
 * Moves one line of text, the callback URL, from a short-lived process to the running instance.
 * deliverSignInCallback encodes the URL as UTF-8, ends it with a line feed and blocks until it is
 * written; accept collects bytes until that line feed arrives, strips it and emits
 * callbackReceived. Each end compares the other's user ID before any of the URL is written or
 * read.
 */
#include "platform/qt/SignInCallbackChannel.h"

#include "platform/qt/UserRuntimeSocket.h"

#include <QLocalSocket>

namespace tervalane::platform {

std::optional<QString> SignInCallbackServer::socketPath() {
    return userRuntimeSocketPath(QStringLiteral("tervalane-sign-in"));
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
    return listenReplacingStale(server_, *path);
}

void SignInCallbackServer::close() {
    server_.close();
}

void SignInCallbackServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // An unreadable credential gives an empty optional, which never equals user_, so it counts
        // as a stranger.
        if (socketPeerUser(socket->socketDescriptor()) != user_) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Without a line feed the buffer would grow for as long as the peer kept sending;
                // past largestCallback bytes the connection is dropped. Below that, the bytes stay
                // buffered for the next readyRead.
                if (socket->bytesAvailable() > largestCallback)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(largestCallback + 1);
            socket->disconnectFromServer();
            // readLine stops at its size limit even in mid-line, so a missing line feed here means
            // the line was too long, and a truncated URL must not be passed on.
            if (!line.endsWith('\n'))
                return;
            emit callbackReceived(QString::fromUtf8(line.chopped(1)));
        });
    }
}

bool deliverSignInCallback(const QString& url, int timeoutMilliseconds) {
    const std::optional<QString> path = SignInCallbackServer::socketPath();
    // The line feed counts towards the limit, and so do UTF-8 bytes rather than characters: with
    // 16384 allowed, the URL itself may take 16383.
    const QByteArray message = url.toUtf8() + '\n';
    if (!path || message.size() > SignInCallbackServer::largestCallback)
        return false;
    QLocalSocket socket;
    socket.connectToServer(*path);
    if (!socket.waitForConnected(timeoutMilliseconds) ||
        socketPeerUser(socket.socketDescriptor()) != getuid())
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
