#pragma once

#include "platform/qt/SignInCallbackChannel.h"

#include <QObject>
#include <QString>
#include <functional>

namespace tervalane::platform {

// The web sign-in on Linux: the authorization page opens in the user's
// default browser, and the browser's redirect to the private callback scheme
// starts this executable as the scheme's handler, which hands the URL back
// over the per-user socket. The first callback URL of the scheme ends the
// session; nothing is reported after cancel().
class WebSignInSession : public QObject {
    Q_OBJECT

public:
    // Opens a URL in the user's browser; false when it could not be started.
    using Opener = std::function<bool(const QString& url)>;
    // xdg-open, started detached.
    static Opener systemOpener();

    WebSignInSession(QString url, QString callbackScheme, Opener opener, QObject* parent = nullptr);

    // Registers the scheme's handler, listens for the callback and opens the
    // page. False when any step fails; nothing listens then.
    bool start();
    void cancel();

signals:
    void completed(const QString& callbackURL);

private:
    void received(const QString& url);

    QString url_;
    QString callbackScheme_;
    Opener opener_;
    SignInCallbackServer server_;
};

} // namespace tervalane::platform
