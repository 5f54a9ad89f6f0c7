/*
 * Carries a connect request from the form to a session in the workspace. run() sends modes other
 * than SFTP straight to connect(); SFTP first passes reviewSSHKey(), which either settles on a
 * host key and connects, or shows the server's key and ends the attempt until it is approved.
 * connect() builds the connection and the site record, packs them into a Handoff and starts the
 * workspace, whose callback enters complete(). The sheet can move on during a wait, so current()
 * compares the request's attempt with the model's before a result is used.
 */
#include "ui/connect/ConnectFlow.h"

#include "platform/Base64.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "ui/connect/ConnectFailure.h"
#include "ui/connect/SSHSignIn.h"
#include "workspace/FailureText.h"

#include <QCryptographicHash>
#include <QString>
#include <QThreadPool>

namespace tervalane {

namespace {

// Strips Unicode white space at both ends, so a field holding only spaces counts as empty.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// A valid pin in its normalised form; none when absent or unreadable.
std::optional<std::string> pinOf(const std::optional<std::string>& fingerprint) {
    if (!fingerprint)
        return std::nullopt;
    try {
        return SSHCredentials::normalizedFingerprint(*fingerprint);
    } catch (const TervalaneError&) {
        return std::nullopt;
    }
}

[[noreturn]] void refuse(StoreFailure::Case kind) {
    throw StoreFailure(kind);
}

// After connecting: the site and password in one transaction, the queue
// binding, the reloaded sites. Runs on after the sheet has closed, so it holds
// nothing of the sheet.
QCoro::Task<> saveSite(QPointer<WorkspaceModel> workspace, SavedSite site,
                       std::optional<SavedSite> replacing, std::optional<SecretText> password,
                       bool bindQueue, Connection connection, Uuid sessionID,
                       Uuid sessionGeneration) {
    // The window may close during any wait below, which nulls the pointer, so it is tested again
    // after each one.
    if (!workspace)
        co_return;
    std::exception_ptr failure;
    try {
        // The store is written first: if that throws, neither the queue binding nor the reload
        // runs, and the error ends up in the workspace's message.
        auto save = onWorker(workspace.data(), workspace->storeCalls(),
                             [store = workspace->store(), site, replacing, password] {
                                 store->saveConnectedSite(site, replacing,
                                                          password ? std::optional(password->text())
                                                                   : std::nullopt);
                                 return true;
                             });
        co_await save;
        if (!workspace)
            co_return;
        if (bindQueue) {
            auto bind = workspace->registerQueueConnection(
                connection, site, SecretText(connection.password()), sessionID, sessionGeneration);
            co_await bind;
        }
        if (!workspace)
            co_return;
        auto read = onWorker(workspace.data(), workspace->storeCalls(),
                             [store = workspace->store()] { return store->sites(); });
        std::vector<SavedSite> sites = co_await read;
        workspace->setSites(std::move(sites));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !workspace)
        co_return;
    workspace->setError("Connected, but saving the site or password failed. " +
                        failureText(failure));
}

} // namespace

ConnectFlow::ConnectFlow(ConnectSheetModel& model, QObject* parent)
    : QObject(parent), model_(&model) {
    // run() takes the request by value, because the signal's reference would not outlast the
    // coroutine's first suspension.
    QObject::connect(&model, &ConnectSheetModel::attemptRequested, this,
                     [this](const Request& request) { run(request); });
    QObject::connect(&model, &ConnectSheetModel::attemptCancelled, this, [this] { dropSignIn(); });
}

ConnectFlow::~ConnectFlow() {
    dropSignIn();
}

bool ConnectFlow::current(const Request& request) const {
    return model_ && model_->attempt() == request.attempt;
}

// Passes no connection, so the alert describes the form as typed.
void ConnectFlow::fail(const Request& request, std::exception_ptr error) {
    if (!current(request))
        return;
    model_->finishAttempt(request.attempt);
    model_->presentFailure(error, std::nullopt);
}

// Empties signIn_ before cancelling, so a nested call finds nothing to cancel, while the local
// pointer keeps the object alive until cancel() returns.
void ConnectFlow::dropSignIn() {
    if (const auto signIn = std::exchange(signIn_, nullptr))
        signIn->cancel();
}

QCoro::Task<> ConnectFlow::run(Request request) {
    // The coroutine can outlive this object; self tells whether fail() may still be called.
    const QPointer<ConnectFlow> self(this);
    std::exception_ptr failure;
    try {
        if (model_->mode() != TransferProtocol::sftp) {
            auto step = connect(request, std::nullopt, std::nullopt, false);
            co_await step;
            co_return;
        }
        // A host that validatedHost() rejects by throwing lands in the catch below and becomes an
        // ordinary failed attempt.
        const SSHHost endpoint(Connection::validatedHost(model_->host(), true), request.port);
        model_->workspace().beginSSHReview(endpoint);
        auto step = reviewSSHKey(request, endpoint);
        co_await step;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        fail(request, failure);
}

// Decides which host key the connection will be held to. The order matters: a fresh approval comes
// first, then the remembered key, then a key accepted for this sheet only, and last an inspection
// that asks the user.
QCoro::Task<> ConnectFlow::reviewSSHKey(Request request, SSHHost endpoint) {
    const QPointer<ConnectFlow> self(this);
    WorkspaceModel& workspace = model_->workspace();
    auto read = onWorker(this, workspace.storeCalls(), [store = workspace.store(), endpoint] {
        return store->trustedSSHKey(endpoint);
    });
    const std::optional<SSHHostKey> remembered = co_await read;
    if (!current(request))
        co_return;
    std::optional<std::string> pin;
    // An empty field means no pin, but text that cannot be normalised throws and fails the
    // attempt, so a mistyped fingerprint is not silently ignored.
    if (const std::string typed = trimmed(model_->expectedFingerprint()); !typed.empty())
        pin = SSHCredentials::normalizedFingerprint(typed);
    if (pin && remembered && *pin != remembered->fingerprint())
        throw ConnectFailure(ConnectFailure::Case::differentSavedKey);

    if (request.approval) {
        const PresentedKey approval = *request.approval;
        // The approval answers a key shown earlier, and the host, the store or the typed pin may
        // have changed since. An approval carrying an expected key is refused too: that key was
        // shown as a mismatch, not as a new server.
        if (approval.endpoint != endpoint || approval.expected ||
            (remembered && remembered->fingerprint() != approval.key.fingerprint()) ||
            (pin && *pin != approval.key.fingerprint()))
            refuse(StoreFailure::Case::sshTrustChanged);
        const bool trusted = request.rememberKey || remembered;
        // Stored before connecting, so a failed write throws and no connection is started.
        if (request.rememberKey) {
            auto store = workspace.rememberSSHKey(approval.key, endpoint);
            co_await store;
            if (!self || !current(request))
                co_return;
        }
        // Approving without remembering an unknown key leaves trusted false: the key is kept in
        // the model with its endpoint, and a retry need not ask again. Otherwise any earlier
        // temporary trust is cleared.
        model_->setTemporaryTrust(
            trusted ? std::nullopt
                    : std::optional(ConnectSheetModel::TemporaryTrust{endpoint, approval.key}));
        auto step = connect(request, endpoint, approval.key, trusted);
        co_await step;
        co_return;
    }

    if (remembered) {
        auto step = connect(request, endpoint, remembered, true);
        co_await step;
        co_return;
    }
    // Trust given for another endpoint, or contradicted by the typed pin, falls through to a new
    // inspection.
    if (const auto& trust = model_->temporaryTrust();
        trust && trust->endpoint == endpoint && (!pin || *pin == trust->key.fingerprint())) {
        auto step = connect(request, endpoint, trust->key, false);
        co_await step;
        co_return;
    }
    auto inspect = inspectKey(endpoint);
    const SSHHostKey presented = co_await inspect;
    if (!self || !current(request))
        co_return;
    std::optional<SSHHostKey> expected;
    // With a typed pin that differs, the review shows both keys; recording expected also makes the
    // approval check above refuse it.
    if (pin && *pin != presented.fingerprint())
        expected = SSHHostKey(*pin);
    model_->setPresented(PresentedKey{Uuid::random(), endpoint, presented, expected, false});
    // Must follow setPresented(), since finishAttempt() keeps the host marked only while a key is
    // presented.
    model_->finishAttempt(request.attempt);
}

// Fetches the server's host key without signing in and returns its fingerprint with its algorithm.
// A failure is held back until the model's inspection token has been cleared, then rethrown.
QCoro::Task<SSHHostKey> ConnectFlow::inspectKey(SSHHost endpoint) {
    const auto token = CancellationToken::make();
    model_->setInspection(token);
    std::exception_ptr failure;
    std::optional<SSHHostKey> key;
    try {
        auto fetch = onWorker(this, *QThreadPool::globalInstance(), [endpoint, token] {
            const Bytes blob =
                CurlTransport::presentedKey(endpoint.host(), endpoint.port(), *token);
            // The fingerprint is the Base64 form of the SHA-256 digest of the raw key blob.
            const QByteArray digest =
                QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(blob.data()),
                                                        static_cast<qsizetype>(blob.size())),
                                         QCryptographicHash::Sha256);
            const Bytes digestBytes(digest.begin(), digest.end());
            return SSHHostKey(base64::encode(digestBytes), SSHHostKey::algorithm(blob));
        });
        key = co_await fetch;
    } catch (...) {
        failure = std::current_exception();
    }
    // Clears only its own token; a later inspection may have installed another during the wait.
    if (model_ && model_->inspection() == token)
        model_->setInspection(nullptr);
    if (failure)
        std::rethrow_exception(failure);
    co_return *key;
}

QCoro::Task<> ConnectFlow::connect(Request request, std::optional<SSHHost> endpoint,
                                   std::optional<SSHHostKey> key, bool remembered) {
    ConnectSheetModel& model = *model_;
    const std::optional<SavedSite>& saved = model.saved();
    const bool sftp = model.mode() == TransferProtocol::sftp;

    // A password filled in from the keyring goes only to the unchanged site
    // it was saved for, over a key that site trusts.
    if (model.usesPassword() && saved && model.autofilledAccount()) {
        const std::optional<std::string> pin = pinOf(saved->sshFingerprint);
        const bool sameAccount = *model.autofilledAccount() == saved->credentialAccount();
        // SFTP needs a remembered key equal to the site's pin. A key accepted once fails because
        // remembered is false, and a site with a missing or unreadable pin fails because there is
        // nothing to match.
        const bool sameKey =
            !sftp || (remembered && (key ? pin && *pin == key->fingerprint() : !pin));
        if (!sameAccount || !sameKey) {
            // Removed from the form first, so a retry cannot send it.
            model.clearPassword();
            throw ConnectFailure(ConnectFailure::Case::differentSavedKey);
        }
        WorkspaceModel& workspace = model.workspace();
        auto read =
            onWorker(this, workspace.storeCalls(), [store = workspace.store(), site = *saved] {
                return store->savedPassword(site);
            });
        const std::optional<SecretText> stored = co_await read;
        if (!current(request))
            co_return;
        // Reads the keyring again, as the entry may have changed since it was filled in; a missing
        // entry counts as changed.
        if (!stored || !(model_->password() == stored->text())) {
            model_->clearPassword();
            throw ConnectFailure(ConnectFailure::Case::passwordChanged);
        }
    }
    if (!current(request))
        co_return;

    const bool anonymous = model.anonymous();
    std::string username = anonymous ? std::string("anonymous") : model.username();
    std::string password = anonymous ? std::string("guestuser@") : model.password().text();

    std::shared_ptr<SSHSignIn> signIn;
    // Only SFTP passes an endpoint. Without a sign-in object the attempt ends as cancelled, which
    // shows no alert.
    if (endpoint && model.signInMethod() == SiteSignInMethod::interactive) {
        signIn = SSHSignIn::make(model.workspace(), endpoint->address());
        if (!signIn)
            throw TervalaneError(TervalaneError::Case::cancelled);
    }
    // reviewSSHKey() supplies a key on each path that connects, so SFTP credentials carry a
    // fingerprint; other modes have none.
    std::optional<SSHCredentials> credentials;
    if (key)
        credentials.emplace(key->fingerprint(), model.needsPrivateKey() ? model.keyFile() : nullptr,
                            model.signInMethod() == SiteSignInMethod::agent,
                            signIn ? signIn->responder() : SSHResponder());
    // FTP options still set in the form are not applied to an SFTP connection.
    const bool ftpFamily = !sftp;
    Connection connection(model.mode(), model.host(), request.port, std::move(username),
                          std::move(password), model.plainConsent(), std::move(credentials),
                          model.activeFTP() && ftpFamily,
                          ftpFamily ? model.filenameEncoding() : FTPFilenameEncoding::automatic);

    // A saved site keeps its id, name and address, and only the options below are updated. A new
    // one gets a random id, and a blank name falls back to the host.
    SavedSite site;
    if (saved) {
        site = *saved;
    } else {
        site.id = Uuid::random();
        const std::string name = trimmed(model.siteName());
        site.name = name.empty() ? connection.host() : name;
        site.mode = connection.transport();
        site.host = connection.host();
        site.port = connection.port();
        site.username = connection.username();
    }
    if (sftp) {
        // Fills in a missing pin but does not replace an existing one, and a key accepted only
        // once is not written to the site.
        if (remembered && !site.sshFingerprint && key)
            site.sshFingerprint = key->fingerprint();
        site.sshMethod = std::string(model.signInMethod().rawValue());
        site.anonymousFTP = std::nullopt;
    } else {
        site.anonymousFTP = anonymous;
    }
    site.activeFTP = connection.activeFTP();
    site.filenameEncoding = connection.filenameEncoding();
    site.startingDirectory =
        model.initialDirectory().empty() ? std::nullopt : std::optional(model.initialDirectory());

    const bool trusted = !sftp || remembered;
    // Built before the connection is moved away, as it holds a copy. The password is kept only if
    // it was typed, is not empty or anonymous, and the user chose to save and remember it. For an
    // SFTP key accepted once, trusted is false, so the password is neither kept nor bound to the
    // queue.
    Handoff handoff{request,
                    connection,
                    std::move(site),
                    endpoint,
                    key,
                    remembered,
                    model.usesPassword() && model.saveSite() && model.remember() &&
                        !model.autofilledAccount() && !model.password().empty() && !anonymous &&
                        trusted,
                    model.usesPassword() && trusted};

    dropSignIn();
    // Set before the workspace starts, because complete() reads it from the callback.
    signIn_ = signIn;
    const QPointer<ConnectFlow> self(this);
    model.workspace().connect(std::move(connection), request.directory,
                              [self, handoff](std::exception_ptr error) {
                                  if (self)
                                      self->complete(handoff, error);
                              });
    // Uses the local pointer, which stays valid even if the callback has already emptied signIn_.
    if (signIn)
        signIn->beganConnecting();
}

void ConnectFlow::complete(const Handoff& handoff, std::exception_ptr error) {
    if (!current(handoff.request))
        return;
    ConnectSheetModel& model = *model_;
    if (error) {
        dropSignIn();
        bool mismatch = false;
        // Rethrown only to read its kind; other exception types leave mismatch false and get the
        // ordinary alert.
        try {
            std::rethrow_exception(error);
        } catch (const TervalaneError& failure) {
            mismatch = failure.kind() == TervalaneError::Case::sshHostKeyMismatch;
        } catch (...) {
        }
        if (mismatch && handoff.endpoint && handoff.key) {
            // Dropped so that the next attempt inspects the server again instead of reusing the
            // key that just failed.
            model.setTemporaryTrust(std::nullopt);
            explainKeyFailure(handoff.request, *handoff.endpoint, *handoff.key, handoff.remembered);
            return;
        }
        model.finishAttempt(handoff.request.attempt);
        model.presentFailure(error, handoff.connection);
        return;
    }
    // Reports success and releases the object without the cancel() that dropSignIn() would send.
    if (signIn_)
        signIn_->connected();
    signIn_ = nullptr;
    std::optional<SecretText> keyringPassword;
    // Taken from the connection that succeeded, not from the form.
    if (handoff.keepPassword)
        keyringPassword = SecretText(handoff.connection.password());
    model.finishAttempt(handoff.request.attempt);
    model.clearPassword();
    WorkspaceModel& workspace = model.workspace();
    // Read before the sheet closes, so the later queue binding names the session this attempt
    // opened.
    const Uuid sessionID = workspace.activeSessionID();
    const Uuid sessionGeneration = workspace.sessionGeneration();
    if (model.saveSite()) {
        saveSite(&workspace, handoff.site, model.saved(), std::move(keyringPassword),
                 handoff.bindQueue, handoff.connection, sessionID, sessionGeneration);
    } else if (model.saved() && handoff.bindQueue) {
        // The user is not saving changes, so the queue is bound to the site as it was stored.
        workspace.registerQueueConnection(handoff.connection, *model.saved(),
                                          SecretText(handoff.connection.password()), sessionID,
                                          sessionGeneration);
    }
    model.cancelAndClose();
}

// Fetches the server's key again so the user can compare it with the one the connection was held
// to.
QCoro::Task<> ConnectFlow::explainKeyFailure(Request request, SSHHost endpoint, SSHHostKey expected,
                                             bool remembered) {
    const QPointer<ConnectFlow> self(this);
    std::optional<SSHHostKey> presented;
    try {
        auto inspect = inspectKey(endpoint);
        // If this fetch fails, presented stays empty and the plain mismatch alert below is used.
        presented = co_await inspect;
    } catch (...) {
    }
    if (!self || !current(request))
        co_return;
    // Only a key that really differs is shown for review; the same fingerprint would give nothing
    // to compare.
    if (presented && presented->fingerprint() != expected.fingerprint()) {
        model_->setPresented(
            PresentedKey{Uuid::random(), endpoint, *presented, expected, remembered});
        model_->finishAttempt(request.attempt);
        co_return;
    }
    model_->presentFailure(
        std::make_exception_ptr(TervalaneError(TervalaneError::Case::sshHostKeyMismatch)),
        std::nullopt);
    model_->finishAttempt(request.attempt);
}

} // namespace tervalane
