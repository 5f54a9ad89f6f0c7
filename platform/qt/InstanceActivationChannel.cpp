/*
 * Carries a fixed message from a newly started process to the instance already running. The server
 * side is driven by signals: accept checks each new connection's user and waits for the whole
 * message before it emits activationRequested. The client side blocks instead, connecting,
 * checking the server's user, writing, and then waiting for the server to hang up. Both sides take
 * the path from socketPath, so they meet at the same socket.
 */
#include "platform/qt/InstanceActivationChannel.h"

#include "platform/qt/UserRuntimeSocket.h"

#include <QLocalSocket>
#include <cstring>

namespace tervalane::platform {

std::optional<QString> InstanceActivationServer::socketPath() {
    return userRuntimeSocketPath(QStringLiteral("tervalane-activate"));
}

InstanceActivationServer::InstanceActivationServer(QObject* parent, uid_t user)
    : QObject(parent), user_(user) {
    // Must be set before listen, which creates the socket file with these permissions.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceActivationServer::accept);
}

bool InstanceActivationServer::listen() {
    const std::optional<QString> path = socketPath();
    if (!path)
        return false;
    return listenReplacingStale(server_, *path);
}

void InstanceActivationServer::close() {
    server_.close();
}

void InstanceActivationServer::accept() {
    const qint64 length = static_cast<qint64>(std::strlen(message));
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // When the credentials cannot be read the optional is empty, which also differs from
        // user_, so such a connection is refused too.
        if (socketPeerUser(socket->socketDescriptor()) != user_) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, length] {
            // A stream may deliver the message in pieces. Nothing is consumed until all its bytes
            // are there, so a later readyRead finds the earlier piece still buffered.
            if (socket->bytesAvailable() < length)
                return;
            const QByteArray received = socket->read(length);
            socket->disconnectFromServer();
            if (received == message)
                emit activationRequested();
        });
    }
}

bool requestInstanceActivation(int timeoutMilliseconds) {
    const std::optional<QString> path = InstanceActivationServer::socketPath();
    if (!path)
        return false;
    QLocalSocket socket;
    socket.connectToServer(*path);
    if (!socket.waitForConnected(timeoutMilliseconds) ||
        socketPeerUser(socket.socketDescriptor()) != getuid())
        return false;
    socket.write(InstanceActivationServer::message);
    // The waitFor calls do the socket's work themselves, so no event loop is needed here. The
    // timeout applies to each wait, not to the whole exchange.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMilliseconds))
            return false;
    // The instance closes its end once it has read the message.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    return true;
}

} // namespace tervalane::platform
