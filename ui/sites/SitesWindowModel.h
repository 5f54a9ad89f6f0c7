#pragma once

#include "platform/Uuid.h"
#include "store/SavedSite.h"
#include "ui/sites/SiteEditorRequest.h"
#include "ui/sites/SiteSortOrder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class WorkspaceModel;
class WorkspaceWindow;

// The state of one Sites window over one workspace: the sorted and searched
// list of its saved sites and the selection, the sheets, confirmations and
// alert it shows, and every action on a site, each store change run one at
// a time. Main thread only; the store calls run on the workspace's store
// thread.
class SitesWindowModel final : public QObject {
    Q_OBJECT

public:
    // The per-site menu, the same for the toolbar's Actions and a row's
    // context menu.
    enum class Action { edit, changePassword, rename, duplicate, forgetPassword, remove };
    struct ActionItem {
        // None: a divider.
        std::optional<Action> action;
        std::string title;
        std::string symbol;
        bool enabled = true;
        std::string help;
        bool destructive = false;
    };
    enum class EmptyState { noSites, noMatches, selectSite };
    enum class FilePanel { importing, exporting };

    // What the window asks of the application: bring a workspace window
    // forward, and open the main window.
    struct Windows {
        std::function<void(WorkspaceWindow&)> raise;
        std::function<void()> openMain;
        std::function<void()> openTrustedServers;
    };

    SitesWindowModel(WorkspaceModel& model, Windows windows);

    WorkspaceModel* workspace() const;
    // The workspace that owns transfers: its owner, else itself.
    WorkspaceModel* owner() const;

    // Sorting, stored as "TervalaneSitesSortOrder" and "TervalaneSitesSortAscending".
    const std::string& sortOrder() const { return sortOrder_; }
    SiteSortOrder currentSortOrder() const { return SiteSortOrder::fromStored(sortOrder_); }
    void setSortOrder(SiteSortOrder order);
    bool sortAscending() const { return sortAscending_; }
    void setSortAscending(bool ascending);

    const std::string& filter() const { return filter_; }
    void setFilter(std::string text);
    std::int64_t searchFocus() const { return searchFocus_; }
    // "Search Sites…".
    void focusSearch();

    // The shown sites, in list order, and the selected one among them.
    std::vector<SavedSite> filteredSites() const;
    std::optional<SavedSite> site() const;
    const std::optional<Uuid>& selected() const { return selected_; }
    void select(std::optional<Uuid> id);
    EmptyState emptyState() const;
    static std::string subtitle(const SavedSite& site);
    static std::string passwordHelp(const SavedSite& site);

    bool busy() const { return busy_; }
    bool loading() const { return loading_; }
    // The toolbar and list work: neither busy nor loading.
    bool usable() const { return !busy_ && !loading_; }

    // Sheets, confirmations and the alert: each is shown while set.
    const std::optional<SiteEditorRequest>& siteEditor() const { return siteEditor_; }
    void closeSiteEditor();
    // The editor's didSave for the request it was made for.
    void editorSaved(const Uuid& request, const SavedSite& site);
    const std::optional<SavedSite>& editingPassword() const { return editingPassword_; }
    void closePasswordEditor();
    const std::optional<SavedSite>& deleteTarget() const { return deleteTarget_; }
    const std::optional<SavedSite>& passwordTarget() const { return passwordTarget_; }
    // A confirmation closed; confirmed runs its action.
    void closeRemoveConfirmation(bool confirmed);
    void closeForgetConfirmation(bool confirmed);
    const std::optional<std::string>& message() const { return message_; }
    const std::string& messageTitle() const { return messageTitle_; }
    // The alert's "OK": back to an open rename's field.
    void acknowledgeMessage();
    // Whether anything of the window is presented over it.
    bool presenting() const;

    // The inline rename.
    const std::optional<SavedSite>& renaming() const { return renaming_; }
    const std::string& draftName() const { return draftName_; }
    void setDraftName(std::string text);
    void cancelRename();
    void saveName();
    // Counts requests to put the focus into the rename field.
    std::int64_t renameFocus() const { return renameFocus_; }

    // The initial load, when the window is first shown.
    void load();
    void newSite();
    std::vector<ActionItem> siteActions(const SavedSite& site) const;
    // Runs an item, testing its enabling again.
    void perform(Action action, const SavedSite& site);
    void edit(const SavedSite& site);
    void editPassword(const SavedSite& site);
    void startRename(const SavedSite& site);
    void duplicate(const SavedSite& site);
    void requestRemove(const SavedSite& site);
    void requestForgetPassword(const SavedSite& site);
    void connect(const SavedSite& site);
    // "Trusted SSH Servers…": the selected site's server, if any, shown.
    void openTrustedServers();
    // "Manage Trusted Servers…" of a site's identity section.
    void manageTrustedServers(const SSHHost& endpoint);

    // File panels: a panel may open (its attempt) or not; its result counts
    // only for the current attempt, and is then imported or exported.
    std::optional<Uuid> beginFilePanel();
    bool filePanelOpen() const { return filePanel_.has_value(); }
    void finishFilePanel(const Uuid& attempt, FilePanel kind, std::optional<std::string> path);
    // The window went: a panel still open delivers nothing.
    void cancelFilePanel();

    // Runs one store operation with the busy flag; its failure becomes the
    // alert, titled title, with recovery after the error's text.
    void run(std::string title, std::string recovery, std::function<QCoro::Task<>()> operation);

signals:
    void changed();

private:
    QCoro::Task<> reading();
    QCoro::Task<> running(std::string title, std::string recovery,
                          std::function<QCoro::Task<>()> operation);
    // Selection upkeep once the shown ids may have changed.
    void followList();
    bool guarded() const;

    QPointer<WorkspaceModel> model_;
    Windows windows_;
    std::string sortOrder_;
    bool sortAscending_ = true;
    std::optional<Uuid> selected_;
    std::string filter_;
    std::int64_t searchFocus_ = 0;
    std::string draftName_;
    std::optional<SavedSite> renaming_;
    std::int64_t renameFocus_ = 0;
    std::optional<SiteEditorRequest> siteEditor_;
    std::optional<SavedSite> editingPassword_;
    std::optional<SavedSite> deleteTarget_;
    std::optional<SavedSite> passwordTarget_;
    std::optional<std::string> message_;
    std::string messageTitle_ = "Sites";
    bool busy_ = false;
    bool loading_ = true;
    std::optional<Uuid> filePanel_;
    Uuid panelAttempt_ = Uuid::random();
    // The shown ids the selection last followed.
    std::vector<Uuid> shownIDs_;
};

} // namespace tervalane
