#pragma once

#include "ui/connect/ConnectSheetModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace tervalane {

class SSHSignIn;

// Runs the connection attempts a connect sheet asks for: decides the SFTP
// host key, builds the connection with its sign-in, hands it to the
// workspace and, once connected, closes the sheet and saves the site in the
// background. It lives on the widgets side because a keyboard-interactive
// sign-in shows its questions in the workspace's window. Every step that
// resumes later checks that its attempt is still the sheet's current one.
class ConnectFlow final : public QObject {
    Q_OBJECT

public:
    using Request = ConnectSheetModel::AttemptRequest;

    ConnectFlow(ConnectSheetModel& model, QObject* parent = nullptr);
    ~ConnectFlow() override;

    // The keyboard-interactive sign-in of the running attempt, if any.
    const std::shared_ptr<SSHSignIn>& signIn() const { return signIn_; }

private:
    QCoro::Task<> run(Request request);
    // Picks the key to pin for the endpoint, or puts the server's key up for
    // review and ends the attempt.
    QCoro::Task<> reviewSSHKey(Request request, SSHHost endpoint);
    // Hands the connection to the workspace; the result comes to complete().
    QCoro::Task<> connect(Request request, std::optional<SSHHost> endpoint,
                          std::optional<SSHHostKey> key, bool remembered);
    // The key the server presents, fetched on a worker under the sheet's
    // inspection token.
    QCoro::Task<SSHHostKey> inspectKey(SSHHost endpoint);

    struct Handoff {
        Request request;
        Connection connection;
        SavedSite site;
        std::optional<SSHHost> endpoint;
        std::optional<SSHHostKey> key;
        bool remembered = false;
        // The password goes to the keyring with the site.
        bool keepPassword = false;
        // The queue may resume this site's transfers with the password.
        bool bindQueue = false;
    };
    void complete(const Handoff& handoff, std::exception_ptr error);
    QCoro::Task<> saveConnected(Handoff handoff, Uuid sessionID, Uuid sessionGeneration);
    // The engine refused the pinned key: shows the review when the server
    // now presents another, else the plain mismatch.
    QCoro::Task<> explainKeyFailure(Request request, SSHHost endpoint, SSHHostKey expected,
                                    bool remembered);
    void dropSignIn();
    bool current(const Request& request) const;
    void fail(const Request& request, std::exception_ptr error);

    QPointer<ConnectSheetModel> model_;
    std::shared_ptr<SSHSignIn> signIn_;
};

} // namespace tervalane
