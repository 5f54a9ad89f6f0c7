/*
 * Fills in a saved site's password from the keyring and, if allowed, connects without further
 * input. prepareSavedSite wraps loadSavedPassword, ends the preparing state once the load returns
 * and moves the focus to a password still missing. The read runs on a worker and the user may edit
 * the form meanwhile, so its result is applied only if the lookup, the attempt and the form still
 * match what was asked for.
 */
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "ui/connect/ConnectSheetModel.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

namespace {

ConnectionErrorDetails passwordReadFailure(const std::exception_ptr& failure) {
    return {"Couldn’t Read Saved Password",
            "Tervalane couldn’t read this site’s password from the keyring. You can still enter "
            "its password to connect.\n\n" +
                failureText(failure),
            std::nullopt};
}

} // namespace

QCoro::Task<> ConnectSheetModel::prepareSavedSite(bool allowAutomaticConnection) {
    const QPointer<ConnectSheetModel> self(this);
    auto load = loadSavedPassword(allowAutomaticConnection);
    co_await load;
    if (!self)
        co_return;
    update(preparingSavedSite_, false);
    if (!busy_ && usesPassword() && !anonymous_ && password_.empty())
        setFocusedInput(ConnectInput::password);
}

QCoro::Task<> ConnectSheetModel::loadSavedPassword(bool allowAutomaticConnection) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!saved_ || busy_ || !workspace_)
        co_return;
    const Uuid attemptAtStart = attempt_;
    const Uuid lookup = Uuid::random();
    // A later load overwrites this ID, which makes the older result stale even if the attempt
    // hasn't changed.
    passwordLookup_ = lookup;
    const SavedSite site = *saved_;
    const bool noPassword = anonymous_ || (mode_ == TransferProtocol::sftp &&
                                           (signInMethod_ == SiteSignInMethod::interactive ||
                                            signInMethod_ == SiteSignInMethod::agent));
    if (noPassword) {
        // With no password to fetch, the sign-in can start at once, except over plain FTP, which
        // is never submitted automatically here.
        if (allowAutomaticConnection && mode_ != TransferProtocol::ftp && workspace_->showConnect())
            submit();
        co_return;
    }
    if (!usesPassword() || !site.canStorePassword() || passwordWasEdited_ || !password_.empty())
        co_return;
    update(loadingPassword_, true);

    // The unchanged-site check and the keyring read together, off the main
    // thread; the sheet going away drops the result unread.
    const QPointer<ConnectSheetModel> self(this);
    std::optional<SecretText> stored;
    std::exception_ptr failure;
    try {
        auto read = onWorker(this, workspace_->storeCalls(), [store = workspace_->store(), site] {
            return store->savedPassword(site);
        });
        stored = co_await read;
    } catch (...) {
        // Only noted here: no member may be touched until the check that the sheet still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A site saved without a method counts as a password sign-in in the comparison below.
    const auto savedMethod =
        site.sshMethod ? SiteSignInMethod::fromRawValue(*site.sshMethod) : std::nullopt;
    const bool showing = workspace_ && workspace_->showConnect();
    if (failure) {
        if (passwordLookup_ == lookup && attempt_ == attemptAtStart && !busy_ && showing &&
            !passwordWasEdited_)
            setFailure(ConnectInput::password, passwordReadFailure(failure));
    } else if (passwordLookup_ == lookup && attempt_ == attemptAtStart && !busy_ && showing &&
               password_.empty() && !passwordWasEdited_ && mode_ == site.mode &&
               host_ == site.host && port_ == std::to_string(site.port) &&
               username_ == site.username && !anonymous_ &&
               signInMethod_ == savedMethod.value_or(SiteSignInMethod::password)) {
        if (!stored || stored->empty()) {
            setFocusedInput(ConnectInput::password);
        } else {
            // These four are assigned directly so that one changed() announces them together,
            // before submit runs.
            password_ = std::move(*stored);
            autofilledAccount_ = site.credentialAccount();
            remember_ = true;
            loadingPassword_ = false;
            emit changed();
            if (allowAutomaticConnection && mode_ != TransferProtocol::ftp &&
                initialDirectory_ == site.startingDirectory.value_or(""))
                submit();
        }
    }
    // If a newer lookup has started, the flag belongs to it and is left alone.
    if (passwordLookup_ == lookup)
        update(loadingPassword_, false);
}

} // namespace tervalane
