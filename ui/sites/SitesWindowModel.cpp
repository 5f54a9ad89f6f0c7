/*
 * Holds the state behind a searchable, sortable list of saved sites: selection, filter, rename
 * draft, pending editors and confirmations, and messages. Methods change these fields and emit
 * changed(), so a view can redraw from the current state. Store writes go through run(), which
 * admits one operation at a time, awaits work done off the main thread and turns an exception into
 * a message. Fresh site lists are handed to the workspace, whose own changed signal leads back to
 * followList() to keep the selection on a visible row.
 */
#include "ui/sites/SitesWindowModel.h"

#include "platform/Unicode.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/WorkspaceWindow.h"

#include <algorithm>

namespace tervalane {

namespace {

// Both keys name values kept in the workspace's defaults, so changing either string makes an
// already stored choice unreadable.
const char* const sortOrderKey = "TervalaneSitesSortOrder";
const char* const sortAscendingKey = "TervalaneSitesSortAscending";

// Letter case ignored, accents kept.
bool containsText(std::string_view text, std::string_view needle) {
    // Both sides are lowercased, so "FTP" finds "ftp.example.com".
    return unicode::lowercased(text).find(unicode::lowercased(needle)) != std::string::npos;
}

// A missing or unrecognised stored method counts as password, so callers can switch on the result
// without handling an unknown case.
SiteSignInMethod methodOf(const SavedSite& site) {
    if (!site.sshMethod)
        return SiteSignInMethod::password;
    return SiteSignInMethod::fromRawValue(*site.sshMethod).value_or(SiteSignInMethod::password);
}

} // namespace

SitesWindowModel::SitesWindowModel(WorkspaceModel& model, Windows windows)
    : model_(&model), windows_(std::move(windows)) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A stored value of the wrong type is treated like a missing one: the order falls back to
    // "name" and the direction to ascending.
    const auto stored = model.defaults().object(sortOrderKey);
    sortOrder_ = stored && stored->text() ? *stored->text() : "name";
    const auto ascending = model.defaults().object(sortAscendingKey);
    sortAscending_ = ascending && ascending->boolean() ? *ascending->boolean() : true;
    // Records the starting rows so that followList() can tell a real change of the list from a
    // workspace signal that leaves it alone.
    for (const SavedSite& shown : filteredSites())
        shownIDs_.push_back(shown.id);
    // The selection is settled before changed() goes out, so listeners never draw a selection that
    // the new list has already dropped. Passing this as context ends the connection when this
    // object is destroyed.
    QObject::connect(&model, &WorkspaceModel::changed, this, [this] {
        followList();
        emit changed();
    });
}

WorkspaceModel* SitesWindowModel::workspace() const {
    return model_.data();
}

// Prefers the workspace's transfer owner and falls back to the workspace itself. The result is
// null once the workspace is gone, so callers must check it or have checked model_ first.
WorkspaceModel* SitesWindowModel::owner() const {
    if (!model_)
        return nullptr;
    return model_->transferOwner() ? model_->transferOwner() : model_.data();
}

void SitesWindowModel::setSortOrder(SiteSortOrder order) {
    sortOrder_ = std::string(order.rawValue());
    // The new order applies in memory even when the workspace, and with it the defaults, no longer
    // exists.
    if (model_)
        model_->defaults().write(sortOrderKey, platform::PropertyListValue(sortOrder_));
    followList();
    emit changed();
}

void SitesWindowModel::setSortAscending(bool ascending) {
    sortAscending_ = ascending;
    if (model_)
        model_->defaults().write(sortAscendingKey, platform::PropertyListValue(ascending));
    followList();
    emit changed();
}

void SitesWindowModel::setFilter(std::string text) {
    // Unchanged text sends no signal, so a search field that writes back what it was just given
    // cannot start a loop.
    if (text == filter_)
        return;
    filter_ = std::move(text);
    followList();
    emit changed();
}

void SitesWindowModel::focusSearch() {
    // A counter rather than a flag: a second request still differs from the first, even if focus
    // was lost in between.
    ++searchFocus_;
    emit changed();
}

std::vector<SavedSite> SitesWindowModel::filteredSites() const {
    if (!model_)
        return {};
    // A filter made only of spaces trims to nothing and therefore shows the whole list.
    const std::string_view needle = unicode::trimmed(filter_);
    std::vector<SavedSite> shown;
    for (const SavedSite& site : model_->sites())
        if (needle.empty() || containsText(site.name, needle) || containsText(site.host, needle) ||
            containsText(site.username, needle) || containsText(site.mode.rawValue(), needle))
            shown.push_back(site);
    const SiteSortOrder order = currentSortOrder();
    // The sort is stable, so sites that the chosen order ranks as equal keep the sequence they
    // have in the workspace.
    std::stable_sort(shown.begin(), shown.end(), [&](const SavedSite& a, const SavedSite& b) {
        return order.precedes(a, b, sortAscending_);
    });
    return shown;
}

// Looks the ID up in the filtered list on each call, so the result carries the site's latest saved
// values, and is empty while the filter hides it.
std::optional<SavedSite> SitesWindowModel::site() const {
    if (!selected_)
        return std::nullopt;
    for (SavedSite& shown : filteredSites())
        if (shown.id == *selected_)
            return std::move(shown);
    return std::nullopt;
}

void SitesWindowModel::select(std::optional<Uuid> id) {
    if (id == selected_)
        return;
    selected_ = id;
    // A rename belongs to one site, so moving to another site or to none drops it; a repeated
    // selection has already returned above and keeps it.
    if (renaming_ && (!id || renaming_->id != *id))
        renaming_.reset();
    emit changed();
}

// Moves the selection when the visible rows change. With A, B and C shown and B selected, a filter
// that leaves A and C selects A; one that leaves nothing clears the selection.
void SitesWindowModel::followList() {
    std::vector<Uuid> ids;
    for (const SavedSite& shown : filteredSites())
        ids.push_back(shown.id);
    // The comparison includes order, so re-sorting counts as a change, though a selected site that
    // is still listed stays selected.
    if (ids == shownIDs_)
        return;
    // Stored before select() emits changed(), so a nested call with the same rows stops at the
    // comparison above.
    shownIDs_ = ids;
    if (selected_ && std::ranges::find(ids, *selected_) != ids.end())
        return;
    select(ids.empty() ? std::nullopt : std::optional(ids.front()));
}

// Tells an empty workspace apart from a filter without matches. The last case only means that rows
// exist; it does not check whether one is selected.
SitesWindowModel::EmptyState SitesWindowModel::emptyState() const {
    if (!model_ || model_->sites().empty())
        return EmptyState::noSites;
    return filteredSites().empty() ? EmptyState::noMatches : EmptyState::selectSite;
}

std::string SitesWindowModel::subtitle(const SavedSite& site) {
    const std::string account = site.username.empty() ? site.host : site.username + "@" + site.host;
    const std::string detail =
        unicode::lowercased(site.name) == unicode::lowercased(site.host) ? site.username : account;
    const std::string protocol(site.mode.rawValue());
    return detail.empty() ? protocol : protocol + " · " + detail;
}

// The order of the tests matters: anonymous sign-in wins over everything, and the sign-in method
// and server fingerprint are consulted for SFTP alone.
std::string SitesWindowModel::passwordHelp(const SavedSite& site) {
    const std::string keyring =
        "Add or replace the password saved in this computer’s keyring for this site.";
    if (site.anonymousFTP.value_or(false))
        return "Anonymous sign-in does not use a saved account password.";
    if (site.mode != TransferProtocol::sftp)
        return keyring;
    switch (methodOf(site).kind()) {
    case SiteSignInMethod::Case::privateKey:
        return "This site uses a private key. Its passphrase is requested when connecting.";
    case SiteSignInMethod::Case::interactive:
        return "This site uses server prompts instead of a saved account password.";
    case SiteSignInMethod::Case::agent:
        return "This site signs in with an SSH agent instead of a saved account password.";
    case SiteSignInMethod::Case::password:
        break;
    }
    if (!site.sshFingerprint)
        return "Connect and remember this server’s identity before saving a password.";
    return keyring;
}

void SitesWindowModel::closeSiteEditor() {
    if (!siteEditor_)
        return;
    siteEditor_.reset();
    emit changed();
}

void SitesWindowModel::editorSaved(const Uuid& request, const SavedSite& saved) {
    // Each editor request has its own ID, so a late save from an editor that was closed or
    // replaced changes nothing here.
    if (!siteEditor_ || siteEditor_->id != request)
        return;
    siteEditor_.reset();
    // The saved site might not match the current filter, so the filter goes before the site is
    // selected.
    filter_.clear();
    followList();
    select(saved.id);
    emit changed();
}

void SitesWindowModel::closePasswordEditor() {
    if (!editingPassword_)
        return;
    editingPassword_.reset();
    emit changed();
}

void SitesWindowModel::closeRemoveConfirmation(bool confirmed) {
    const std::optional<SavedSite> target = std::move(deleteTarget_);
    // Moving out of an optional leaves it engaged, so without this reset the confirmation would
    // still count as open.
    deleteTarget_.reset();
    emit changed();
    if (!confirmed || !target)
        return;
    run("Couldn’t Remove Site",
        "Reload Sites before trying again to check whether the saved site or password was "
        "removed.",
        [this, site = *target]() -> QCoro::Task<> {
            // Removal and re-reading share one worker call, so the list handed back already lacks
            // the site. If the re-read throws after the removal, the user sees a failure although
            // the site is gone, hence the recovery text.
            auto removed = onWorker(this, model_->storeCalls(), [store = model_->store(), site] {
                store->remove(site);
                return store->sites();
            });
            std::vector<SavedSite> sites = co_await removed;
            // The workspace can disappear during the await, so it is tested again before use.
            if (model_)
                model_->setSites(std::move(sites));
        });
}

void SitesWindowModel::closeForgetConfirmation(bool confirmed) {
    const std::optional<SavedSite> target = std::move(passwordTarget_);
    passwordTarget_.reset();
    emit changed();
    if (!confirmed || !target)
        return;
    run("Couldn’t Forget Password", "Check this computer’s keyring access, then try again.",
        [this, site = *target]() -> QCoro::Task<> {
            auto forgotten = onWorker(this, model_->storeCalls(), [store = model_->store(), site] {
                store->forgetSavedPassword(site);
                return true;
            });
            co_await forgotten;
        });
}

void SitesWindowModel::acknowledgeMessage() {
    message_.reset();
    // A failed rename stays open behind its message; raising the counter asks for focus to return
    // to the name field once the message is dismissed.
    if (renaming_ && selected_ == renaming_->id)
        ++renameFocus_;
    emit changed();
}

bool SitesWindowModel::presenting() const {
    return siteEditor_ || editingPassword_ || deleteTarget_ || passwordTarget_ || message_ ||
           filePanel_;
}

void SitesWindowModel::setDraftName(std::string text) {
    if (text == draftName_)
        return;
    draftName_ = std::move(text);
    emit changed();
}

void SitesWindowModel::cancelRename() {
    if (!renaming_)
        return;
    renaming_.reset();
    emit changed();
}

void SitesWindowModel::saveName() {
    const std::string name(unicode::trimmed(draftName_));
    if (!renaming_ || selected_ != renaming_->id || name.empty())
        return;
    // With the saved name "Work", a draft of " Work " trims to the same text and simply ends the
    // rename, without a store write.
    if (name == renaming_->name) {
        cancelRename();
        return;
    }
    run("Couldn’t Rename Site",
        "Your name is still available to edit. Reopen Sites to review the latest saved profile "
        "before trying again.",
        [this, site = *renaming_, name]() -> QCoro::Task<> {
            auto renamed =
                onWorker(this, model_->storeCalls(), [store = model_->store(), site, name] {
                    store->renameSite(site, name);
                    return store->sites();
                });
            std::vector<SavedSite> sites = co_await renamed;
            if (model_)
                model_->setSites(std::move(sites));
            // Reached only on success: an exception leaves at the await above, which keeps the
            // rename and its draft for another try.
            renaming_.reset();
            emit changed();
        });
}

void SitesWindowModel::load() {
    TERVALANE_ASSERT_MAIN_THREAD();
    reading();
}

// Runs outside run(), so busy_ stays untouched; it is loading_ that makes guarded() hold actions
// back until the read ends.
QCoro::Task<> SitesWindowModel::reading() {
    const QPointer<SitesWindowModel> self(this);
    if (!model_)
        co_return;
    try {
        auto read = onWorker(this, model_->storeCalls(),
                             [store = model_->store()] { return store->sites(); });
        std::vector<SavedSite> sites = co_await read;
        if (model_)
            model_->setSites(std::move(sites));
        // Needed when the read returns the same rows as before: followList() then returns early
        // and leaves an empty selection empty.
        if (!selected_) {
            const std::vector<SavedSite> shown = filteredSites();
            if (!shown.empty())
                select(shown.front().id);
        }
    } catch (...) {
        messageTitle_ = "Couldn’t Load Sites";
        message_ = failureText(std::current_exception()) +
                   "\n\nCheck that Tervalane can read its local storage, then reopen Sites.";
    }
    // Cleared after success and failure alike, otherwise a failed read would keep guarded() true.
    loading_ = false;
    emit changed();
}

bool SitesWindowModel::guarded() const {
    return busy_ || loading_ || !model_ || model_->closedWindow();
}

void SitesWindowModel::newSite() {
    if (guarded() || siteEditor_ || editingPassword_ || deleteTarget_ || passwordTarget_ ||
        message_)
        return;
    renaming_.reset();
    siteEditor_ = SiteEditorRequest{};
    emit changed();
}

// Entries without an action divide the list into groups. Only the password entry can be disabled,
// and its help text explains which sign-in rule applies.
std::vector<SitesWindowModel::ActionItem>
SitesWindowModel::siteActions(const SavedSite& site) const {
    const bool canStore = site.canStorePassword();
    return {
        {Action::edit, "Edit Site…", "square.and.pencil", true, {}, false},
        {Action::changePassword, "Change Saved Password…", "key", canStore, passwordHelp(site),
         false},
        {std::nullopt, {}, {}, true, {}, false},
        {Action::rename, "Rename…", "pencil", true, {}, false},
        {Action::duplicate, "Duplicate Site", "doc.on.doc", true, {}, false},
        {Action::forgetPassword, "Forget Saved Password…", "key.slash", true, {}, false},
        {std::nullopt, {}, {}, true, {}, false},
        {Action::remove, "Remove Site…", "trash", true, {}, true},
    };
}

void SitesWindowModel::perform(Action action, const SavedSite& site) {
    // Checks the enabled state again at the time of the call, so a disabled entry is refused
    // however the action was triggered.
    for (const ActionItem& item : siteActions(site))
        if (item.action == action && !item.enabled)
            return;
    switch (action) {
    case Action::edit:
        edit(site);
        break;
    case Action::changePassword:
        editPassword(site);
        break;
    case Action::rename:
        startRename(site);
        break;
    case Action::duplicate:
        duplicate(site);
        break;
    case Action::forgetPassword:
        requestForgetPassword(site);
        break;
    case Action::remove:
        requestRemove(site);
        break;
    }
}

void SitesWindowModel::edit(const SavedSite& site) {
    if (guarded())
        return;
    select(site.id);
    // select() leaves a rename alone when this same site was already selected, so it has to be
    // ended here.
    renaming_.reset();
    // The random ID is what editorSaved() later compares with the finished save.
    siteEditor_ = SiteEditorRequest{Uuid::random(), site};
    emit changed();
}

void SitesWindowModel::editPassword(const SavedSite& site) {
    if (guarded() || !site.canStorePassword())
        return;
    select(site.id);
    renaming_.reset();
    editingPassword_ = site;
    emit changed();
}

void SitesWindowModel::startRename(const SavedSite& site) {
    if (guarded())
        return;
    select(site.id);
    draftName_ = site.name;
    renaming_ = site;
    // Raised on each start, so choosing Rename again for a site already being renamed resets the
    // draft and asks for focus once more.
    ++renameFocus_;
    emit changed();
}

void SitesWindowModel::duplicate(const SavedSite& site) {
    run("Couldn’t Duplicate Site",
        "Check the Sites list before trying again; the copied profile may already have been saved.",
        [this, site]() -> QCoro::Task<> {
            auto copied = onWorker(this, model_->storeCalls(), [store = model_->store(), site] {
                SavedSite copy = store->duplicateSite(site);
                return std::pair(copy, store->sites());
            });
            auto [copy, sites] = co_await copied;
            if (!model_)
                co_return;
            model_->setSites(std::move(sites));
            // The copy could be hidden by the current filter, so the filter is cleared before the
            // copy is selected.
            setFilter("");
            select(copy.id);
        });
}

void SitesWindowModel::requestRemove(const SavedSite& site) {
    if (guarded() || renaming_ || presenting())
        return;
    // The site must equal a current entry in full, so a request made from an outdated copy of a
    // profile is dropped before any confirmation appears.
    if (std::ranges::find(model_->sites(), site) == model_->sites().end())
        return;
    select(site.id);
    deleteTarget_ = site;
    emit changed();
}

void SitesWindowModel::requestForgetPassword(const SavedSite& site) {
    if (guarded() || presenting())
        return;
    passwordTarget_ = site;
    emit changed();
}

void SitesWindowModel::connect(const SavedSite& site) {
    if (guarded())
        return;
    const auto prepare = [&site](WorkspaceModel& workspace) {
        // A connect form that is already showing keeps its contents instead of being overwritten
        // with this site.
        if (workspace.showConnect())
            return;
        workspace.setWantsAdditionalSession(false);
        workspace.setRecentDraft(std::nullopt);
        workspace.setSelectedSite(site);
        workspace.setSaveNewSite(false);
        workspace.setAutoConnectSavedSite(true);
        // Comes last so that the site and its options are in place when the form is asked to show.
        workspace.setShowConnect(true);
    };
    if (WorkspaceWindow* window = model_->workspaceWindow()) {
        if (windows_.raise)
            windows_.raise(*window);
        prepare(*model_);
        return;
    }
    // owner() cannot be null here, because guarded() has already returned if the workspace was
    // gone.
    prepare(*owner());
    if (windows_.openMain)
        windows_.openMain();
}

void SitesWindowModel::openTrustedServers() {
    if (!owner())
        return;
    const std::optional<SavedSite> shown = site();
    // With no visible selection this clears the preselected host, so an earlier choice does not
    // linger.
    owner()->setSelectedTrustedSSHHost(shown ? shown->sshHost() : std::nullopt);
    if (windows_.openTrustedServers)
        windows_.openTrustedServers();
}

void SitesWindowModel::manageTrustedServers(const SSHHost& endpoint) {
    if (!owner())
        return;
    owner()->setSelectedTrustedSSHHost(endpoint);
    if (windows_.openTrustedServers)
        windows_.openTrustedServers();
}

// Hands out an ID for one panel, to be passed back to finishFilePanel(). An empty result means the
// panel must not be opened.
std::optional<Uuid> SitesWindowModel::beginFilePanel() {
    if (busy_ || loading_ || !model_ || model_->closedWindow() || filePanel_)
        return std::nullopt;
    panelAttempt_ = Uuid::random();
    filePanel_ = panelAttempt_;
    emit changed();
    return panelAttempt_;
}

void SitesWindowModel::finishFilePanel(const Uuid& attempt, FilePanel kind,
                                       std::optional<std::string> path) {
    // The first test rejects a panel that was cancelled or superseded; the second rejects a
    // repeated finish, since finishing clears filePanel_ but keeps panelAttempt_.
    if (attempt != panelAttempt_ || filePanel_ != attempt)
        return;
    filePanel_.reset();
    emit changed();
    // No path means the user dismissed the panel, which ends the attempt without a message.
    if (!path || !model_ || model_->closedWindow())
        return;
    if (kind == FilePanel::exporting) {
        run("Couldn’t Export Sites",
            "Choose a writable destination with enough free space, then export again.",
            [this, path = *path]() -> QCoro::Task<> {
                auto exported =
                    onWorker(this, model_->storeCalls(), [store = model_->store(), path] {
                        store->exportSites(path);
                        return true;
                    });
                co_await exported;
            });
        return;
    }
    run("Couldn’t Import Sites",
        "Choose a valid Tervalane Sites JSON export and check that Tervalane can read the file.",
        [this, path = *path]() -> QCoro::Task<> {
            auto imported = onWorker(this, model_->storeCalls(), [store = model_->store(), path] {
                const std::size_t added = store->importSites(path);
                return std::pair(added, store->sites());
            });
            auto [added, sites] = co_await imported;
            if (!model_)
                co_return;
            model_->setSites(std::move(sites));
            setFilter("");
            messageTitle_ = "Sites Imported";
            // Success uses the same message slot as failures. A count of 1 gets the singular,
            // while 0 reads "Imported 0 sites."
            message_ = added == 1 ? std::string("Imported 1 site.")
                                  : "Imported " + std::to_string(added) + " sites.";
            emit changed();
        });
}

void SitesWindowModel::cancelFilePanel() {
    // A fresh ID makes a result that arrives later from the old panel fail the match in
    // finishFilePanel().
    panelAttempt_ = Uuid::random();
    if (filePanel_) {
        filePanel_.reset();
        emit changed();
    }
}

// A call made while another operation runs is dropped silently, not queued. busy_ is set before
// the operation starts, so a listener reacting to changed() cannot start a second one.
void SitesWindowModel::run(std::string title, std::string recovery,
                           std::function<QCoro::Task<>()> operation) {
    if (busy_ || !model_ || model_->closedWindow())
        return;
    busy_ = true;
    emit changed();
    running(std::move(title), std::move(recovery), std::move(operation));
}

// Takes the operation by value on purpose: the lambdas passed in are coroutines whose captures
// live in the closure, so it must outlive every suspension. A reference would dangle once run()
// returns.
QCoro::Task<> SitesWindowModel::running(std::string title, std::string recovery,
                                        std::function<QCoro::Task<>()> operation) {
    const QPointer<SitesWindowModel> self(this);
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    // This object may be destroyed during the await, so no member is touched until the guard has
    // been checked.
    if (!self)
        co_return;
    if (failure) {
        messageTitle_ = std::move(title);
        message_ = failureText(failure) + "\n\n" + recovery;
    }
    // Cleared together with setting the message, so one changed() shows both the result and the
    // window being usable again.
    busy_ = false;
    emit changed();
}

} // namespace tervalane
