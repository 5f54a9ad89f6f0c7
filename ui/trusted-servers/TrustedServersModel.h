#pragma once

#include "store/TrustedSSHServer.h"
#include "transport/SSHHost.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

namespace tervalane {

class WorkspaceModel;

// The state of the Trusted SSH Servers window over the root workspace: the
// published trusted servers, the selection kept there as
// selectedTrustedSSHHost, and forgetting one server's trust. Main thread only.
class TrustedServersModel final : public QObject {
    Q_OBJECT

public:
    explicit TrustedServersModel(WorkspaceModel& model);

    WorkspaceModel* workspace() const;
    // The listed server whose endpoint is the selected one, exactly.
    std::optional<TrustedSSHServer> selected() const;
    void select(std::optional<SSHHost> endpoint);

    const std::optional<TrustedSSHServer>& forgetTarget() const { return forgetTarget_; }
    // "Forget Trusted Key…": confirms for the selected server as shown.
    void confirmForget();
    // The confirmation closed.
    void clearForgetTarget();
    const std::optional<std::string>& error() const { return error_; }
    const std::string& errorTitle() const { return errorTitle_; }
    void clearError();
    bool busy() const { return busy_; }

    // The window is shown: reads the trusted servers once.
    void load();
    // "Forget Key and Saved Passwords"; ignored while a forget runs.
    void forget(TrustedSSHServer server);

    // The warning above a server's keys when it has two or more.
    static std::string twoKeyWarning();
    static std::string confirmationTitle();
    static std::string confirmationMessage(const TrustedSSHServer& server);

signals:
    void changed();

private:
    QCoro::Task<> read();
    QCoro::Task<> run(TrustedSSHServer server);

    QPointer<WorkspaceModel> model_;
    std::optional<TrustedSSHServer> forgetTarget_;
    std::optional<std::string> error_;
    std::string errorTitle_ = "Couldn’t Load Trusted Servers";
    bool busy_ = false;
};

} // namespace tervalane
