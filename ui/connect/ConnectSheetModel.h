#pragma once

#include "platform/SecretText.h"
#include "platform/Uuid.h"
#include "store/SavedSite.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/ConnectionErrorDetails.h"
#include "transport/FTPFilenameEncoding.h"
#include "transport/RemotePath.h"
#include "transport/SSHCredentials.h"
#include "transport/SSHHost.h"
#include "transport/SSHHostKey.h"
#include "transport/ServerAddress.h"
#include "transport/TransferProtocol.h"
#include "ui/connect/ConnectInput.h"
#include "ui/connect/PresentedKey.h"
#include "workspace/WorkspaceModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// The state of one connect sheet: the server, protocol, sign-in and options
// the user enters for the workspace of a window, and what is running for
// them. The dialog draws nothing but this; every setter is an edit, and the
// edits that make earlier answers meaningless (host, port, protocol, sign-in
// method, anonymous) clear the password state. Values taken at construction
// are not edits. Main thread only.
class ConnectSheetModel final : public QObject {
    Q_OBJECT

public:
    // Whether the network library can speak a protocol.
    using Supports = std::function<bool(TransferProtocol)>;

    // A key the user trusted for this sheet only.
    struct TemporaryTrust {
        SSHHost endpoint;
        SSHHostKey key;
        friend bool operator==(const TemporaryTrust&, const TemporaryTrust&) = default;
    };

    // What a checked submit hands to the connection attempt.
    struct AttemptRequest {
        Uuid attempt;
        std::int64_t port = 0;
        // None: the account's login folder.
        std::optional<RemotePath> directory;
        // The key the user approved in the identity review.
        std::optional<PresentedKey> approval;
        bool rememberKey = false;
    };

    // Why the connect button is disabled; the first that holds, in this order.
    enum class ConnectBlocker {
        preparingSavedSite,
        busy,
        loadingPassword,
        choosingKey,
        emptyHost,
        emptyUsername,
        missingKeyFile,
        unsupportedProtocol,
        plainFTPWithoutConsent,
    };

    // Starts from the workspace's selected saved site, else its recent draft
    // and the root's protocol and active-FTP settings; reads no keyring item
    // and starts nothing.
    explicit ConnectSheetModel(WorkspaceModel& workspace, Supports supports = defaultSupports(),
                               QObject* parent = nullptr);
    ~ConnectSheetModel() override;

    static Supports defaultSupports();

    WorkspaceModel& workspace() const { return *workspace_; }
    // The saved site the sheet was opened for; none for a new connection.
    const std::optional<SavedSite>& saved() const { return saved_; }
    bool supports(TransferProtocol transport) const { return supports_(transport); }

    // Fields ---------------------------------------------------------------

    TransferProtocol mode() const { return mode_; }
    void setMode(TransferProtocol mode);
    const std::string& host() const { return host_; }
    // An edit of the server text by the sheet or the user, without import.
    void setHost(std::string host);
    // An edit in the server field. A URL is imported at once only when the
    // edit inserted several characters at once (a paste or a drop); typed
    // key by key, it waits for finishHostEditing(), so a half-typed address
    // never fills the form.
    void editHost(std::string host);
    // Return in the server field, or the focus leaving it.
    void finishHostEditing();
    const std::string& port() const { return port_; }
    void setPort(std::string port);
    const std::string& username() const { return username_; }
    void setUsername(std::string username);
    // An imported address waiting for the protocol change it caused.
    const std::optional<ServerAddress>& importedAddress() const { return importedAddress_; }
    // Empty: the account's login folder.
    const std::string& initialDirectory() const { return initialDirectory_; }
    void setInitialDirectory(std::string directory);
    bool advanced() const { return advanced_; }
    void setAdvanced(bool advanced);
    bool activeFTP() const { return activeFTP_; }
    void setActiveFTP(bool active);
    FTPFilenameEncoding filenameEncoding() const { return filenameEncoding_; }
    void setFilenameEncoding(FTPFilenameEncoding encoding);
    // The password, or the key's passphrase.
    const SecretText& password() const { return password_; }
    // An edit in the password field; the same bytes again change nothing.
    void editPassword(std::string text);
    const std::string& expectedFingerprint() const { return expectedFingerprint_; }
    void setExpectedFingerprint(std::string fingerprint);
    SiteSignInMethod signInMethod() const { return signInMethod_; }
    void setSignInMethod(SiteSignInMethod method);
    const std::shared_ptr<const SSHKeyFile>& keyFile() const { return keyFile_; }
    void setKeyFile(std::shared_ptr<const SSHKeyFile> keyFile);
    bool plainConsent() const { return plainConsent_; }
    void setPlainConsent(bool consent);
    bool saveSite() const { return saveSite_; }
    void setSaveSite(bool save);
    const std::string& siteName() const { return siteName_; }
    void setSiteName(std::string name);
    bool remember() const { return remember_; }
    void setRemember(bool remember);
    bool anonymous() const { return anonymous_; }
    void setAnonymous(bool anonymous);

    // Running work and its identities ----------------------------------------

    // The host-key retrieval; while set the status reads "Checking server
    // identity…".
    const std::shared_ptr<CancellationToken>& inspection() const { return inspection_; }
    void setInspection(std::shared_ptr<CancellationToken> token);
    // The key under review; the identity review shows while it is set.
    const std::optional<PresentedKey>& presented() const { return presented_; }
    void setPresented(std::optional<PresentedKey> key);
    const std::optional<TemporaryTrust>& temporaryTrust() const { return temporaryTrust_; }
    void setTemporaryTrust(std::optional<TemporaryTrust> trust);
    // The open key chooser: a dialog whose reject slot cancels it.
    QObject* keyPicker() const { return keyPicker_.data(); }
    void setKeyPicker(QObject* picker);
    bool passwordWasEdited() const { return passwordWasEdited_; }
    // The keyring account of a password the sheet filled in.
    const std::optional<std::string>& autofilledAccount() const { return autofilledAccount_; }
    const Uuid& passwordLookup() const { return passwordLookup_; }
    bool loadingPassword() const { return loadingPassword_; }
    bool preparingSavedSite() const { return preparingSavedSite_; }
    bool busy() const { return busy_; }
    const Uuid& attempt() const { return attempt_; }

    // Failure and focus --------------------------------------------------------

    const std::optional<ConnectionErrorDetails>& failureNotice() const { return failureNotice_; }
    // The field "Review Connection" focuses.
    std::optional<ConnectInput> failureFocus() const { return failureFocus_; }
    std::optional<ConnectInput> focusedInput() const { return focusedInput_; }
    // Moves the keyboard focus (focusRequested), also to the field it is in.
    void setFocusedInput(std::optional<ConnectInput> input);
    // Where the focus went by the user's hand; moves nothing.
    void noteFocusedInput(std::optional<ConnectInput> input);

    // Derived --------------------------------------------------------------

    bool needsPrivateKey() const;
    bool usesPassword() const;
    std::optional<ConnectBlocker> connectBlocker() const;
    // "Connect Insecurely" for plain FTP, which never connects on Return.
    std::string connectTitle() const;
    bool connectIsDefault() const;
    // "Connecting…" or "Checking server identity…" while busy, else empty.
    std::string statusText() const;
    // The highest the form area may grow before it scrolls, for the available
    // height of the workspace window's screen (none: no window or screen).
    static int formHeightLimit(std::optional<int> screenAvailableHeight);
    // Port text trimmed of white space and read as a decimal integer with an
    // optional sign; none for anything else, overflow included.
    static std::optional<std::int64_t> portNumber(const std::string& text);

    // The failure alert's message, and the text "Copy Details" copies.
    std::string alertTitle() const;
    std::string alertMessage() const;
    std::string copiedDetails() const;
    // The alert closed; "Review Connection" also moves the focus.
    void closeFailureAlert(bool reviewConnection);

    // Lifecycle ------------------------------------------------------------

    // The sheet is shown.
    void appeared();
    // The sheet went away, by any path.
    void disappeared();
    // Abandons everything running and clears the password state; the sheet
    // stays open.
    void cancel();
    // "Cancel": cancel(), then the sheet closes.
    void cancelAndClose();
    // Checks the form and starts an attempt (attemptRequested, posted); a
    // submit while something runs, or without a needed key file, is ignored.
    void submit(std::optional<PresentedKey> approval = std::nullopt, bool rememberKey = false);
    void clearPassword();

    // Address import (ConnectAddressImport.cpp) --------------------------------

    // Fills the fields from a server URL. An unreadable one is reported only
    // when it did not come from the server field.
    void importAddress(std::string_view text, bool fromServerField);
    // Fills the fields from an address of the sheet's protocol.
    void applyAddress(const ServerAddress& address);

    // Private key chooser (ConnectKeyChoice.cpp) -----------------------------

    // What an open key chooser was opened for.
    struct KeyChoice {
        QPointer<QObject> picker;
        Uuid attempt;
        std::string host;
        std::string port;
    };
    // Records picker as the sheet's one open chooser; none, and nothing
    // recorded, while an attempt runs, without private-key sign-in or while
    // another chooser is open.
    std::optional<KeyChoice> beginKeyChoice(QObject* picker);
    // The chooser closed with a file, or none when cancelled. The file is kept
    // only while the sheet still is as it was when the chooser opened.
    void finishKeyChoice(const KeyChoice& choice, std::optional<std::string> path);

    // Ending an attempt (ConnectFailurePresentation.cpp) -----------------------

    // Ends the running attempt when it is still the current one.
    void finishAttempt(const Uuid& attempt);
    // Shows why an attempt failed and picks the field to review; connection is
    // the one handed to the workspace, none when the attempt failed earlier.
    void presentFailure(std::exception_ptr error, const std::optional<Connection>& connection);

signals:
    // Any value above changed.
    void changed();
    // focusedInput was written: the focus moves there.
    void focusRequested();
    // A checked submit, on a later turn while its attempt is still current.
    void attemptRequested(const ConnectSheetModel::AttemptRequest& request);
    // The running attempt was abandoned: its sign-in ends with it.
    void attemptCancelled();
    // The sheet is to close.
    void dismissRequested();

private:
    // Sets the field and tells observers; false, and nothing told, when it
    // already held the value.
    template <class T> bool update(T& field, T value) {
        if (field == value)
            return false;
        field = std::move(value);
        emit changed();
        return true;
    }
    // What a new server, port or protocol makes stale besides the password.
    void dropServerTrust();
    // Saved password loading (ConnectSavedPassword.cpp): fills the saved
    // site's keyring password while the form still shows exactly that site
    // and the user typed none, then connects when allowed.
    QCoro::Task<> loadSavedPassword(bool allowAutomaticConnection);
    // The password, then the sheet is ready.
    QCoro::Task<> prepareSavedSite(bool allowAutomaticConnection);
    void setFailure(std::optional<ConnectInput> focus, ConnectionErrorDetails notice);

    QPointer<WorkspaceModel> workspace_;
    Supports supports_;
    const std::optional<SavedSite> saved_;

    TransferProtocol mode_ = TransferProtocol::explicitFTPS;
    std::string host_;
    std::string port_;
    std::string username_;
    std::optional<ServerAddress> importedAddress_;
    std::string initialDirectory_;
    bool advanced_ = false;
    bool activeFTP_ = false;
    FTPFilenameEncoding filenameEncoding_ = FTPFilenameEncoding::automatic;
    SecretText password_;
    std::string expectedFingerprint_;
    std::shared_ptr<CancellationToken> inspection_;
    std::optional<PresentedKey> presented_;
    std::optional<TemporaryTrust> temporaryTrust_;
    SiteSignInMethod signInMethod_ = SiteSignInMethod::password;
    std::shared_ptr<const SSHKeyFile> keyFile_;
    QPointer<QObject> keyPicker_;
    bool plainConsent_ = false;
    bool saveSite_ = false;
    std::string siteName_;
    bool remember_ = false;
    bool anonymous_ = false;
    bool passwordWasEdited_ = false;
    std::optional<std::string> autofilledAccount_;
    Uuid passwordLookup_ = Uuid::random();
    bool loadingPassword_ = false;
    bool preparingSavedSite_ = false;
    bool busy_ = false;
    Uuid attempt_ = Uuid::random();
    std::optional<ConnectionErrorDetails> failureNotice_;
    std::optional<ConnectInput> failureFocus_;
    std::optional<ConnectInput> focusedInput_;
};

} // namespace tervalane
