#pragma once

#include "kit/HalvexPKCERequest.h"
#include "platform/qt/WebSignInSession.h"

#include <QObject>
#include <QUuid>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace halvex {

// The sign-in ended because the user or the caller cancelled it; not an
// authentication failure, and never shown.
class HalvexSignInCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The sign-in was cancelled."; }
};

// Runs one PKCE sign-in at a time in the browser and gives its caller the
// authorization code. Every outcome carries the identifier of its sign-in, so
// a late or repeated one (a second callback, one after cancel()) finds
// nothing pending and is dropped; the waiting call is resumed exactly once,
// later from the event loop, never from inside the call that ended it.
//
// Main thread only. The caller keeps the object alive until authorize()
// returns.
class HalvexWebAuthentication : public QObject {
    Q_OBJECT

public:
    explicit HalvexWebAuthentication(tervalane::platform::WebSignInSession::Opener opener =
                                         tervalane::platform::WebSignInSession::systemOpener(),
                                     QObject* parent = nullptr);
    ~HalvexWebAuthentication() override;

    // The authorization code. Throws HalvexAuthenticationError
    // (alreadySigningIn at once while another sign-in is pending; unavailable
    // when the browser or the callback channel cannot be used;
    // callbackRejected) or HalvexSignInCancelled.
    QCoro::Task<std::string> authorize(HalvexPKCERequest request);
    // Ends the pending sign-in, if any, with HalvexSignInCancelled.
    void cancel();

    bool signingIn() const { return pending_ != nullptr; }

signals:
    void signingInChanged(bool signingIn);

private:
    struct Outcome {
        std::optional<std::string> code;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    struct Pending {
        QUuid identifier;
        HalvexPKCERequest request;
        std::unique_ptr<tervalane::platform::WebSignInSession> session;
        std::shared_ptr<Outcome> outcome;
    };
    struct Start;

    void begin(std::coroutine_handle<> waiter);
    void completed(const QUuid& identifier, const QString& callbackURL);
    void finish(const QUuid& identifier, std::optional<std::string> code, std::exception_ptr error);

    tervalane::platform::WebSignInSession::Opener opener_;
    std::unique_ptr<Pending> pending_;
};

} // namespace halvex
