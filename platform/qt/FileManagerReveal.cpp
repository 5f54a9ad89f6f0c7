/*
 * Sends one asynchronous ShowItems call over the session bus and falls back to opening the parent
 * folder, either at once when there is no bus or later when the call's answer is an error.
 */
#include "platform/qt/FileManagerReveal.h"

#include "platform/DefaultApplicationOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QUrl>

namespace tervalane::platform {

namespace {

// The folder is the text before the last slash: "/home/a/b.txt" gives "/home/a". For "/b.txt" that
// text would be empty, so the root is named outright.
void openHoldingFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    openWithDefaultApplication(slash == 0 || slash == std::string::npos ? "/"
                                                                        : path.substr(0, slash));
}

} // namespace

void showInFileManager(const std::string& absolutePath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openHoldingFolder(absolutePath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString uri =
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(absolutePath)))
            .toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The answer comes after this function has returned, so the lambda holds its own copy of the
    // path. The watcher has no parent and must delete itself, through deleteLater because its own
    // signal is still being delivered.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, absolutePath] {
        if (watcher->isError())
            openHoldingFolder(absolutePath);
        watcher->deleteLater();
    });
}

} // namespace tervalane::platform
