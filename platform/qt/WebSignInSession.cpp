/*
 * Runs one browser sign-in: start() has the callback server listening before the opener shows the
 * page, the callback then reaches received() through the server's signal, and the first URL of the
 * session's scheme closes the server and is emitted.
 */
#include "platform/qt/WebSignInSession.h"

#include "platform/qt/UrlSchemeHandler.h"

#include <QProcess>

namespace tervalane::platform {

WebSignInSession::Opener WebSignInSession::systemOpener() {
    return [](const QString& url) {
        return QProcess::startDetached("xdg-open", {url});
    };
}

WebSignInSession::WebSignInSession(QString url, QString callbackScheme, Opener opener,
                                   QObject* parent)
    : QObject(parent), url_(std::move(url)), callbackScheme_(std::move(callbackScheme)),
      opener_(std::move(opener)) {
    connect(&server_, &SignInCallbackServer::callbackReceived, this, &WebSignInSession::received);
}

bool WebSignInSession::start() {
    // Listening comes before opening, as a redirect could otherwise arrive with nobody to take it.
    if (registerUrlSchemeHandler(callbackScheme_) && server_.listen()) {
        if (opener_(url_))
            return true;
        server_.close();
    }
    return false;
}

void WebSignInSession::cancel() {
    server_.close();
}

void WebSignInSession::received(const QString& url) {
    // Schemes compare without regard to case; anything else is not ours and
    // the session keeps waiting.
    if (!url.contains(':') ||
        url.section(':', 0, 0).compare(callbackScheme_, Qt::CaseInsensitive) != 0)
        return;
    // Closed before the signal, so the slots of completed already find the server closed.
    server_.close();
    emit completed(url);
}

} // namespace tervalane::platform
