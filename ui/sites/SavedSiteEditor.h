#pragma once

#include "store/SavedSite.h"
#include "transport/FTPFilenameEncoding.h"
#include "transport/TransferProtocol.h"
#include "ui/sites/SiteEditorRequest.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tervalane {

class WorkspaceModel;

// The state of the site editor sheet: the typed fields of a new or edited
// saved site, their checks, and the save that writes the site, reloads the
// workspace's sites and hands the stored site back. It never connects.
// Main thread only; the store calls run on the workspace's store thread.
class SavedSiteEditor final : public QObject {
    Q_OBJECT

public:
    enum class Field { name, host, port, username, startingDirectory };

    // The editor's own checks of the name.
    class ValidationFailure : public std::exception {
    public:
        enum class Case { nameTooLong, invalidName };
        explicit ValidationFailure(Case kind) : kind_(kind) {}
        Case kind() const { return kind_; }
        const std::string& description() const;
        const char* what() const noexcept override { return description().c_str(); }

    private:
        Case kind_;
    };

    using DidSave = std::function<void(const SavedSite&)>;

    // New sites start from the owning workspace's protocol and data
    // connection settings.
    SavedSiteEditor(WorkspaceModel& model, SiteEditorRequest request, DidSave didSave);

    const SiteEditorRequest& request() const { return request_; }

    const std::string& name() const { return name_; }
    void setName(std::string text);
    TransferProtocol mode() const { return mode_; }
    // The port follows when it still reads the old protocol's default.
    void setMode(TransferProtocol mode);
    const std::string& host() const { return host_; }
    void setHost(std::string text);
    const std::string& port() const { return port_; }
    void setPort(std::string text);
    const std::string& username() const { return username_; }
    void setUsername(std::string text);
    SiteSignInMethod method() const { return method_; }
    void setMethod(SiteSignInMethod method);
    bool anonymous() const { return anonymous_; }
    void setAnonymous(bool anonymous);
    const std::string& startingDirectory() const { return startingDirectory_; }
    void setStartingDirectory(std::string text);
    bool activeFTP() const { return activeFTP_; }
    void setActiveFTP(bool active);
    FTPFilenameEncoding encoding() const { return encoding_; }
    void setEncoding(FTPFilenameEncoding encoding);

    bool saving() const { return saving_; }
    // A site already written whose reload of the list failed.
    const std::optional<SavedSite>& committedSite() const { return committedSite_; }
    const std::optional<std::string>& issue() const { return issue_; }
    const std::string& issueTitle() const { return issueTitle_; }
    // The alert closed.
    void clearIssue();
    const std::optional<Field>& focusedField() const { return focusedField_; }
    void setFocusedField(std::optional<Field> field);

    bool ftpKind() const { return mode_ != TransferProtocol::sftp; }
    // "New Site" or "Edit Site".
    std::string title() const;
    bool hasRequiredFields() const;
    bool canSave() const;
    std::string saveHelp() const;

    // The site the fields describe; throws ValidationFailure or the
    // TervalaneError of the failed check after moving the focus to its field.
    SavedSite profile();
    // Save and Return: checks, writes (unless the site is already written)
    // and reloads; failures become the alert.
    void save();

signals:
    void changed();

private:
    QCoro::Task<> write(SavedSite site, bool mustWrite);
    void fail(std::string title, std::string message);
    template <class T> void update(T& field, T value);

    QPointer<WorkspaceModel> model_;
    SiteEditorRequest request_;
    DidSave didSave_;

    std::string name_;
    TransferProtocol mode_ = TransferProtocol::sftp;
    std::string host_;
    std::string port_;
    std::string username_;
    SiteSignInMethod method_ = SiteSignInMethod::password;
    bool anonymous_ = false;
    std::string startingDirectory_;
    bool activeFTP_ = false;
    FTPFilenameEncoding encoding_ = FTPFilenameEncoding::automatic;
    bool saving_ = false;
    std::optional<SavedSite> committedSite_;
    std::optional<std::string> issue_;
    std::string issueTitle_;
    std::optional<Field> focusedField_;
};

} // namespace tervalane
