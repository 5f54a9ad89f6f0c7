#pragma once

#include "platform/Uuid.h"
#include "transport/SSHHost.h"
#include "transport/SSHHostKey.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The state of a saved SFTP site's server identity section: the keys
// remembered for its endpoint, read from the workspace's published trusted
// servers, which every reload here replaces. Main thread only.
class SiteIdentityModel final : public QObject {
    Q_OBJECT

public:
    // What the section's one line says.
    enum class State { failed, oneKey, loading, needsReview, noKey };

    // model: the workspace that owns transfers. manage runs "Manage Trusted
    // Servers…".
    SiteIdentityModel(WorkspaceModel& model, SSHHost endpoint, std::function<void()> manage);

    const SSHHost& endpoint() const { return endpoint_; }
    // Another site's server: reloads for it.
    void setEndpoint(SSHHost endpoint);

    // The keys of the first trusted server with exactly this endpoint.
    std::vector<SSHHostKey> keys() const;
    bool loading() const { return loading_; }
    const std::optional<std::string>& issue() const { return issue_; }
    bool showIssue() const { return showIssue_; }
    void setShowIssue(bool show);
    State state() const;

    // The section is shown: reads the trusted servers again. A result that
    // comes back after the section went or moved on is still published.
    void reload();
    // The section went: a running reload no longer changes it.
    void stop();
    void manage() const;

signals:
    void changed();

private:
    QCoro::Task<> read(Uuid generation);

    QPointer<WorkspaceModel> model_;
    SSHHost endpoint_;
    std::function<void()> manage_;
    bool loading_ = true;
    std::optional<std::string> issue_;
    bool showIssue_ = false;
    Uuid generation_ = Uuid::random();
};

} // namespace tervalane
