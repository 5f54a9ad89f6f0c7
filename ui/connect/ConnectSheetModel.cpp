/*
 * Holds the form of one connect sheet and the state of the work running for it, up to the posted
 * attempt request. Most setters go through update(), which emits changed only when the value
 * differs; a new host or port also drops server trust and the password. submit() checks port and
 * starting directory, marks the sheet busy and emits attemptRequested on a later event loop turn.
 * Stale work is told apart by two ids: submit() and cancel() renew attempt_, clearPassword()
 * renews passwordLookup_. Methods that start or abandon work assert the main thread.
 */
#include "ui/connect/ConnectSheetModel.h"

#include "platform/qt/EventLoop.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <QMetaObject>
#include <QString>
#include <algorithm>
#include <charconv>

namespace tervalane {

namespace {

// Trimmed of Unicode white space and line breaks.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Whether the edit from before to after put more than one character in place
// at once, as a paste or a drop does and a key press does not.
bool insertsSeveral(const std::string& before, const std::string& after) {
    // Compares code points, not UTF-8 bytes, so one typed é counts as a single character.
    const std::u32string a = QString::fromStdString(before).toStdU32String();
    const std::u32string b = QString::fromStdString(after).toStdU32String();
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    // The suffix must not reach into the prefix. From "aa" to "aaa" the prefix is 2 and the suffix
    // 0, leaving 1; without the bounds the same characters would count twice and the unsigned
    // difference below would wrap.
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    // From "ab" to "axyzb" prefix and suffix are 1 each, so 5 - 1 - 1 = 3 characters are new. A
    // pure deletion leaves 0.
    return b.size() - prefix - suffix > 1;
}

bool holdsURL(const std::string& text) {
    return text.find("://") != std::string::npos;
}

} // namespace

ConnectSheetModel::ConnectSheetModel(WorkspaceModel& workspace, Supports supports, QObject* parent)
    : QObject(parent), workspace_(&workspace), supports_(std::move(supports)),
      saved_(workspace.selectedSite()) {
    const WorkspaceModel& root = workspace.root();
    // Fields are assigned directly rather than through the setters, so nothing is emitted and no
    // setter clears what was just filled in.
    if (saved_) {
        // A missing or unknown stored method falls back to password sign-in.
        const auto method =
            saved_->sshMethod ? SiteSignInMethod::fromRawValue(*saved_->sshMethod) : std::nullopt;
        signInMethod_ = method.value_or(SiteSignInMethod::password);
        filenameEncoding_ = saved_->filenameEncoding.value_or(FTPFilenameEncoding::automatic);
        activeFTP_ = saved_->activeFTP.value_or(root.defaultActiveFTP());
        initialDirectory_ = saved_->startingDirectory.value_or("");
        mode_ = saved_->mode;
        // SFTP has no anonymous sign-in here, so a stored flag is ignored for it.
        anonymous_ = mode_ != TransferProtocol::sftp && saved_->anonymousFTP.value_or(false);
        host_ = saved_->host;
        port_ = std::to_string(saved_->port);
        username_ = saved_->username;
        siteName_ = saved_->name;
        saveSite_ = true;
        // Keeps connectBlocker() at preparingSavedSite from the start; appeared() begins the
        // preparation.
        preparingSavedSite_ = true;
        return;
    }
    activeFTP_ = root.defaultActiveFTP();
    // A draft's protocol is taken without asking supports_; connectBlocker() reports it if the
    // library can't speak it. Only the preferred protocol below is replaced by explicit FTPS.
    if (const auto& draft = workspace.recentDraft()) {
        mode_ = draft->mode;
        host_ = draft->host;
        port_ = std::to_string(draft->port);
    } else {
        mode_ = supports_(root.preferredProtocol()) ? root.preferredProtocol()
                                                    : TransferProtocol::explicitFTPS;
        port_ = std::to_string(mode_.defaultPort());
    }
    saveSite_ = workspace.saveNewSite();
}

ConnectSheetModel::~ConnectSheetModel() = default;

ConnectSheetModel::Supports ConnectSheetModel::defaultSupports() {
    return [](TransferProtocol transport) {
        return CurlTransport::supports(transport);
    };
}

// Fields ---------------------------------------------------------------------

void ConnectSheetModel::setMode(TransferProtocol mode) {
    const TransferProtocol old = mode_;
    if (!update(mode_, mode))
        return;
    // The waiting address is moved out and reset before it is applied, so a nested setMode() can't
    // apply it twice. The address then decides the fields, and the port and clearing steps below
    // are skipped.
    if (importedAddress_) {
        const ServerAddress address = std::move(*importedAddress_);
        importedAddress_.reset();
        applyAddress(address);
        return;
    }
    // Only a default port follows the protocol; a port the user chose stays.
    if (trimmed(port_) == std::to_string(old.defaultPort()))
        setPort(std::to_string(mode.defaultPort()));
    // A changed port has already dropped trust and password through setPort(). The calls are
    // repeated here for a port that stayed the same, since the answers belonged to the old
    // protocol.
    setAnonymous(false);
    dropServerTrust();
    clearPassword();
}

void ConnectSheetModel::setHost(std::string host) {
    if (!update(host_, std::move(host)))
        return;
    dropServerTrust();
    clearPassword();
}

void ConnectSheetModel::editHost(std::string host) {
    // Must be worked out before setHost(), which overwrites the old text it compares with.
    const bool several = insertsSeveral(host_, host);
    setHost(std::move(host));
    // importAddress() takes a view and fills the fields, so it gets a copy that stays valid even
    // when host_ is rewritten during the call.
    if (several && !saved_ && holdsURL(host_))
        importAddress(std::string(host_), true);
}

void ConnectSheetModel::finishHostEditing() {
    if (!saved_ && holdsURL(host_))
        importAddress(std::string(host_), true);
}

void ConnectSheetModel::setPort(std::string port) {
    if (!update(port_, std::move(port)))
        return;
    dropServerTrust();
    clearPassword();
}

void ConnectSheetModel::setUsername(std::string username) {
    update(username_, std::move(username));
}

void ConnectSheetModel::setInitialDirectory(std::string directory) {
    update(initialDirectory_, std::move(directory));
}

void ConnectSheetModel::setAdvanced(bool advanced) {
    update(advanced_, advanced);
}

void ConnectSheetModel::setActiveFTP(bool active) {
    update(activeFTP_, active);
}

void ConnectSheetModel::setFilenameEncoding(FTPFilenameEncoding encoding) {
    update(filenameEncoding_, encoding);
}

void ConnectSheetModel::editPassword(std::string text) {
    if (password_ == text)
        return;
    password_ = SecretText(std::move(text));
    passwordWasEdited_ = true;
    // The text is now the user's own, so it no longer counts as filled in from a keyring account.
    autofilledAccount_.reset();
    emit changed();
}

void ConnectSheetModel::setExpectedFingerprint(std::string fingerprint) {
    update(expectedFingerprint_, std::move(fingerprint));
}

void ConnectSheetModel::setSignInMethod(SiteSignInMethod method) {
    if (!update(signInMethod_, method))
        return;
    // The key file and the secret belong to the old method. clearPassword() has to precede the
    // load, because it renews passwordLookup_ and resets loadingPassword_; passing false keeps a
    // mere change of method from connecting.
    setKeyFile(nullptr);
    clearPassword();
    loadSavedPassword(false);
}

void ConnectSheetModel::setKeyFile(std::shared_ptr<const SSHKeyFile> keyFile) {
    update(keyFile_, std::move(keyFile));
}

void ConnectSheetModel::setPlainConsent(bool consent) {
    update(plainConsent_, consent);
}

void ConnectSheetModel::setSaveSite(bool save) {
    update(saveSite_, save);
}

void ConnectSheetModel::setSiteName(std::string name) {
    update(siteName_, std::move(name));
}

void ConnectSheetModel::setRemember(bool remember) {
    update(remember_, remember);
}

void ConnectSheetModel::setAnonymous(bool anonymous) {
    if (update(anonymous_, anonymous))
        clearPassword();
}

void ConnectSheetModel::setInspection(std::shared_ptr<CancellationToken> token) {
    update(inspection_, std::move(token));
}

void ConnectSheetModel::setPresented(std::optional<PresentedKey> key) {
    update(presented_, std::move(key));
}

void ConnectSheetModel::setTemporaryTrust(std::optional<TemporaryTrust> trust) {
    update(temporaryTrust_, std::move(trust));
}

void ConnectSheetModel::setKeyPicker(QObject* picker) {
    // Written out because update() deduces one type from both arguments, and QPointer<QObject> and
    // QObject* differ.
    if (keyPicker_ == picker)
        return;
    keyPicker_ = picker;
    emit changed();
}

void ConnectSheetModel::setFocusedInput(std::optional<ConnectInput> input) {
    focusedInput_ = input;
    emit changed();
    emit focusRequested();
}

void ConnectSheetModel::noteFocusedInput(std::optional<ConnectInput> input) {
    update(focusedInput_, input);
}

void ConnectSheetModel::dropServerTrust() {
    // Consent, one-time trust, fingerprint and key file were all given for the previous server, so
    // a new one must not inherit them.
    setPlainConsent(false);
    setTemporaryTrust(std::nullopt);
    setExpectedFingerprint({});
    setKeyFile(nullptr);
}

// Derived ----------------------------------------------------------------------

bool ConnectSheetModel::needsPrivateKey() const {
    // signInMethod_ keeps its value when the protocol leaves SFTP, so the protocol has to be
    // tested as well.
    return mode_ == TransferProtocol::sftp && signInMethod_ == SiteSignInMethod::privateKey;
}

bool ConnectSheetModel::usesPassword() const {
    return mode_ != TransferProtocol::sftp || signInMethod_ == SiteSignInMethod::password;
}

std::optional<ConnectSheetModel::ConnectBlocker> ConnectSheetModel::connectBlocker() const {
    // Running work is reported before gaps in the form. A bad port or starting directory is not a
    // blocker: submit() finds those and shows a failure notice.
    if (preparingSavedSite_)
        return ConnectBlocker::preparingSavedSite;
    if (busy_)
        return ConnectBlocker::busy;
    if (loadingPassword_)
        return ConnectBlocker::loadingPassword;
    if (keyPicker_)
        return ConnectBlocker::choosingKey;
    if (trimmed(host_).empty())
        return ConnectBlocker::emptyHost;
    // Not trimmed: a user name of blanks is the server's to refuse.
    if (!anonymous_ && username_.empty())
        return ConnectBlocker::emptyUsername;
    if (needsPrivateKey() && !keyFile_)
        return ConnectBlocker::missingKeyFile;
    if (!supports(mode_))
        return ConnectBlocker::unsupportedProtocol;
    if (mode_ == TransferProtocol::ftp && !plainConsent_)
        return ConnectBlocker::plainFTPWithoutConsent;
    return std::nullopt;
}

std::string ConnectSheetModel::connectTitle() const {
    return mode_ == TransferProtocol::ftp ? "Connect Insecurely" : "Connect";
}

bool ConnectSheetModel::connectIsDefault() const {
    return mode_ != TransferProtocol::ftp;
}

std::string ConnectSheetModel::statusText() const {
    if (!busy_)
        return {};
    return inspection_ ? "Checking server identity…" : "Connecting…";
}

int ConnectSheetModel::formHeightLimit(std::optional<int> screenAvailableHeight) {
    if (!screenAvailableHeight)
        return 570;
    // A height of 900 gives 670; one of 400 would give 170 and is raised to 200.
    return std::max(*screenAvailableHeight - 230, 200);
}

std::optional<std::int64_t> ConnectSheetModel::portNumber(const std::string& text) {
    const std::string number = trimmed(text);
    std::string_view digits = number;
    const bool negative = digits.starts_with('-');
    // The sign is taken off by hand because std::from_chars accepts no leading plus. Only one is
    // removed, so "+-5" fails the digit check.
    if (negative || digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number beyond the 64-bit range ends here as none. The parsed value is never negative, so
    // negating it below can't overflow; "-5" yields -5, and submit() refuses it by range.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::string ConnectSheetModel::alertTitle() const {
    return failureNotice_ ? failureNotice_->title : "Couldn’t Connect to Server";
}

std::string ConnectSheetModel::alertMessage() const {
    if (!failureNotice_)
        return {};
    std::string message = failureNotice_->message;
    if (failureNotice_->technicalDetails)
        message += "\n\nTechnical details: " + *failureNotice_->technicalDetails;
    return message;
}

std::string ConnectSheetModel::copiedDetails() const {
    if (!failureNotice_)
        return {};
    return alertTitle() + "\n\n" + alertMessage();
}

void ConnectSheetModel::closeFailureAlert(bool reviewConnection) {
    if (reviewConnection)
        setFocusedInput(failureFocus_);
    // The empty optional is spelled out because update() needs both arguments to have the same
    // type.
    update(failureNotice_, std::optional<ConnectionErrorDetails>());
}

// Lifecycle --------------------------------------------------------------------

void ConnectSheetModel::appeared() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!saved_) {
        setFocusedInput(ConnectInput::host);
        return;
    }
    if (!workspace_ || !workspace_->showConnect())
        return;
    prepareSavedSite(workspace_->autoConnectSavedSite());
}

void ConnectSheetModel::disappeared() {
    // Stops the host-key retrieval before anything else; cancel() alone would reach it only after
    // emitting attemptCancelled.
    if (inspection_)
        inspection_->cancel();
    cancel();
}

void ConnectSheetModel::cancel() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Renewed first, so a request already posted by submit() no longer matches and is dropped.
    attempt_ = Uuid::random();
    emit attemptCancelled();
    if (keyPicker_) {
        const QPointer<QObject> picker = keyPicker_;
        // Cleared before the reject, so code run by the closing dialog already sees no open
        // chooser. The local QPointer keeps the target for the call.
        keyPicker_.clear();
        QMetaObject::invokeMethod(picker.data(), "reject");
    }
    if (inspection_) {
        inspection_->cancel();
        inspection_.reset();
    }
    if (workspace_)
        workspace_->setReviewingSSHHost(std::nullopt);
    // Reads busy_ before it is reset below; the workspace is told to stop only if an attempt was
    // running.
    if (busy_ && workspace_)
        workspace_->cancelConnecting();
    busy_ = false;
    clearPassword();
    failureNotice_.reset();
    emit changed();
}

void ConnectSheetModel::cancelAndClose() {
    cancel();
    if (workspace_)
        workspace_->setShowConnect(false);
    emit dismissRequested();
}

void ConnectSheetModel::submit(std::optional<PresentedKey> approval, bool rememberKey) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // busy_ stays set after a successful submit, so a second one is ignored until the attempt ends
    // or is cancelled.
    if (busy_ || loadingPassword_ || keyPicker_ || (needsPrivateKey() && !keyFile_))
        return;
    update(failureNotice_, std::optional<ConnectionErrorDetails>());
    const auto port = portNumber(port_);
    // Accepts 1 to 65535; "0", "65536" and unreadable text all give the same invalid-port failure.
    if (!port || *port < 1 || *port > 65535) {
        presentFailure(std::make_exception_ptr(TervalaneError(TervalaneError::Case::invalidPort)),
                       std::nullopt);
        if (workspace_)
            workspace_->setReviewingSSHHost(std::nullopt);
        return;
    }
    std::optional<RemotePath> directory;
    if (!initialDirectory_.empty()) {
        try {
            directory = RemotePath::absolute(initialDirectory_);
        } catch (const TervalaneError&) {
            // Opens the advanced part first, so the field named in the notice is on show when the
            // user goes to review it.
            setAdvanced(true);
            setFailure(ConnectInput::startingDirectory,
                       {"Check the Starting Directory",
                        "The starting directory must be a full server path beginning with /, "
                        "such as /public_html. Leave it blank to use the account’s login folder. "
                        "Open Advanced to correct the path.",
                        std::nullopt});
            if (workspace_)
                workspace_->setReviewingSSHHost(std::nullopt);
            return;
        }
    }
    attempt_ = Uuid::random();
    busy_ = true;
    emit changed();
    AttemptRequest request{attempt_, *port, std::move(directory), std::move(approval), rememberKey};
    // The attempt runs on a later turn; by then a cancel may have made it stale.
    postTo(this, [this, request = std::move(request)] {
        if (request.attempt == attempt_)
            emit attemptRequested(request);
    });
}

void ConnectSheetModel::clearPassword() {
    // A new id lets a lookup still under way recognise that its answer is out of date.
    passwordLookup_ = Uuid::random();
    // Assigning over the secret wipes its bytes.
    password_ = SecretText();
    passwordWasEdited_ = false;
    autofilledAccount_.reset();
    loadingPassword_ = false;
    remember_ = false;
    emit changed();
}

void ConnectSheetModel::setFailure(std::optional<ConnectInput> focus,
                                   ConnectionErrorDetails notice) {
    // Only remembered here; the focus moves when closeFailureAlert() is called with true.
    failureFocus_ = focus;
    failureNotice_ = std::move(notice);
    emit changed();
}

} // namespace tervalane
