/*
 * Turns a callback-driven browser session into an awaitable call. authorize() records the pending
 * sign-in and suspends, and begin() then opens the session. The callback, cancel() and a failed
 * start all end in finish(), which clears the pending record, stores the result and queues the
 * resumption. The identifier made in authorize() travels with each of these paths, so an event
 * from an earlier sign-in cannot end a later one.
 */
#include "kit/HalvexWebAuthentication.h"

#include "kit/HalvexAuthenticationError.h"

#include <QCoreApplication>
#include <QThread>

namespace halvex {

using tervalane::platform::WebSignInSession;

namespace {

void assertMainThread() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

std::exception_ptr authenticationError(HalvexAuthenticationError::Case kind) {
    return std::make_exception_ptr(HalvexAuthenticationError(kind));
}

} // namespace

// Suspends authorize() and starts the browser session once the waiting
// coroutine is known.
struct HalvexWebAuthentication::Start {
    HalvexWebAuthentication* owner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { owner->begin(waiter); }
    void await_resume() const noexcept {}
};

HalvexWebAuthentication::HalvexWebAuthentication(WebSignInSession::Opener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {}

HalvexWebAuthentication::~HalvexWebAuthentication() = default;

QCoro::Task<std::string> HalvexWebAuthentication::authorize(HalvexPKCERequest request) {
    assertMainThread();
    if (pending_)
        throw HalvexAuthenticationError(HalvexAuthenticationError::Case::alreadySigningIn);
    // Shared with the pending record because finish() destroys that record before this coroutine
    // resumes and reads the result.
    auto outcome = std::make_shared<Outcome>();
    pending_ = std::make_unique<Pending>(
        Pending{QUuid::createUuid(), std::move(request), nullptr, outcome});
    co_await Start{this};
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    // The code is present here: finish() is given either a code with a null error, or an error
    // without a code.
    co_return *outcome->code;
}

void HalvexWebAuthentication::begin(std::coroutine_handle<> waiter) {
    pending_->outcome->waiter = waiter;
    // Copied because pending_ can be cleared or replaced while begin() is still running.
    const QUuid identifier = pending_->identifier;
    auto session = std::make_unique<WebSignInSession>(
        QString::fromStdString(pending_->request.authorizationURL()),
        QString::fromStdString(pending_->request.redirectScheme()), opener_);
    connect(session.get(), &WebSignInSession::completed, this,
            [this, identifier](const QString& url) { completed(identifier, url); });
    pending_->session = std::move(session);
    emit signingInChanged(true);
    // A slot of signingInChanged may have called cancel(), which leaves pending_ null, so the
    // record is looked up again before the session is started.
    if (pending_ && pending_->identifier == identifier && !pending_->session->start())
        finish(identifier, std::nullopt,
               authenticationError(HalvexAuthenticationError::Case::unavailable));
}

void HalvexWebAuthentication::completed(const QUuid& identifier, const QString& callbackURL) {
    assertMainThread();
    if (!pending_ || pending_->identifier != identifier)
        return;
    // The request extracts the code from the callback address; its authentication error is carried
    // to the waiting coroutine instead of escaping into the signal's sender.
    try {
        std::string code = pending_->request.authorizationCode(callbackURL.toStdString());
        finish(identifier, std::move(code), nullptr);
    } catch (const HalvexAuthenticationError&) {
        finish(identifier, std::nullopt, std::current_exception());
    }
}

void HalvexWebAuthentication::cancel() {
    assertMainThread();
    if (!pending_)
        return;
    finish(pending_->identifier, std::nullopt, std::make_exception_ptr(HalvexSignInCancelled()));
}

void HalvexWebAuthentication::finish(const QUuid& identifier, std::optional<std::string> code,
                                     std::exception_ptr error) {
    if (!pending_ || pending_->identifier != identifier)
        return;
    // Cleared before the waiter runs, so it can begin the next sign-in.
    std::unique_ptr<Pending> ended = std::move(pending_);
    ended->session->cancel();
    // finish() can be running inside this session's own completed signal, so deleting the session
    // at once would destroy an object still in use; deletion waits for the event loop.
    ended->session.release()->deleteLater();
    ended->outcome->code = std::move(code);
    ended->outcome->error = std::move(error);
    emit signingInChanged(false);
    // The handle is copied into the queued call because the ended record is gone by the time it
    // runs.
    QMetaObject::invokeMethod(
        this, [waiter = ended->outcome->waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

} // namespace halvex
