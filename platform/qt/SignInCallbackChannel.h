#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace tervalane::platform {

// The per-user socket in $XDG_RUNTIME_DIR over which the handler of a sign-in
// redirect (this executable started by the browser) hands the callback URL to
// the running instance. Only a process of the same user may speak on it: the
// folder must be the user's own with mode 0700, and each side checks the
// other's credentials (SO_PEERCRED).
//
// One message: the URL followed by a line feed, at most largestCallback bytes.
class SignInCallbackServer : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 largestCallback = 16'384;

    // "$XDG_RUNTIME_DIR/tervalane-sign-in", or nothing when the variable is
    // unset, not absolute, or names a folder that is not the user's own 0700.
    static std::optional<QString> socketPath();

    // Accepts connections of processes running as `user` only.
    explicit SignInCallbackServer(QObject* parent = nullptr, uid_t user = getuid());

    // False when there is no usable runtime folder or another live instance
    // is listening. A socket file left behind by an instance that is gone is
    // replaced.
    bool listen();
    void close();

signals:
    void callbackReceived(const QString& url);

private:
    void accept();

    QLocalServer server_;
    uid_t user_;
};

// In the handler process: hands the URL to the running instance. False when no
// instance of this user listens or the URL is too long.
bool deliverSignInCallback(const QString& url, int timeoutMilliseconds = 5000);

} // namespace tervalane::platform
