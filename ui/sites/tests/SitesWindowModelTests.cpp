/*
 * Tests the model behind the Sites window without any widgets: sorting and search, selection,
 * renaming, store actions, connecting, and import and export. Most tests put sites in the store,
 * open the model, which loads them, and then act on it. Store actions run while the model is busy,
 * so their outcome is checked after a wait. Failures show up as a message that has to be
 * acknowledged. The fixture passes callbacks that count the windows the model asks for.
 */
#include "store/StoreFailure.h"
#include "ui/sites/SitesWindowModel.h"
#include "ui/sites/tests/SitesTesting.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tervalane {
namespace {

using Empty = SitesWindowModel::EmptyState;

// The test site's own host, port, protocol and user are all replaced, so the order and the
// subtitles below depend on nothing but the values given here.
SavedSite siteWith(std::string name, std::string host, std::int64_t port,
                   TransferProtocol mode = TransferProtocol::explicitFTPS,
                   std::string user = "bob") {
    SavedSite site = testing::ftpSite(std::move(name));
    site.host = std::move(host);
    site.port = port;
    site.mode = mode;
    site.username = std::move(user);
    return site;
}

// The port is part of the text because several sites share a name: "Same:990" and "Same:21".
std::vector<std::string> namesOf(const std::vector<SavedSite>& sites) {
    std::vector<std::string> names;
    for (const SavedSite& site : sites)
        names.push_back(site.name + ":" + std::to_string(site.port));
    return names;
}

class SitesWindowModelTest : public testing::SitesTest {
protected:
    // Returns after the first load has ended, whether it succeeded or failed. Sites and
    // preferences must be in place before the call, and a second call destroys the model of the
    // first.
    SitesWindowModel& open() {
        SitesWindowModel::Windows windows;
        windows.raise = [this](WorkspaceWindow&) {
            ++raised;
        };
        windows.openMain = [this] {
            ++mainOpened;
        };
        windows.openTrustedServers = [this] {
            ++trustedOpened;
        };
        window = std::make_unique<SitesWindowModel>(*root, windows);
        window->load();
        until([&] { return !window->loading(); });
        return *window;
    }
    // Waits for an action on the store, where open() waits for loading. A timeout fails the test
    // but does not end it, since an assertion leaves only the function it stands in.
    void waitIdle() {
        until([&] { return !window->busy(); });
    }

    std::unique_ptr<SitesWindowModel> window;
    int raised = 0;
    int mainOpened = 0;
    int trustedOpened = 0;
};

TEST_F(SitesWindowModelTest, SortingAndSearchingFollowTheirTables) {
    SavedSite a = siteWith("Same", "h.example.com", 990);
    SavedSite b = siteWith("Same", "h.example.com", 21);
    SavedSite c = siteWith("same", "h.example.com", 21);
    SavedSite d = siteWith("Implicit box", "i.example.com", 990, TransferProtocol::implicitFTPS);
    SavedSite e = siteWith("Alpha", "z.example.com", 22, TransferProtocol::sftp, "zed");
    root->setSites({a, b, c, d, e});
    // Planted before the model is made. The value is no known sort order, so the sites are sorted
    // by name while the text itself is kept.
    plant("TervalaneSitesSortOrder", platform::PropertyListValue(std::string("protocol")));
    SitesWindowModel::Windows none;
    SitesWindowModel form(*root, none);
    EXPECT_EQ(form.currentSortOrder(), SiteSortOrder(SiteSortOrder::Case::name));
    EXPECT_EQ(form.sortOrder(), "protocol");

    const std::vector<SavedSite> ascending = form.filteredSites();
    ASSERT_EQ(ascending.size(), 5u);
    EXPECT_EQ(namesOf(ascending)[0], "Alpha:22");
    EXPECT_EQ(namesOf(ascending)[1], "Implicit box:990");
    // "same" and "Same" differ only in case: a fixed order, then the port
    // by value, then the id.
    const auto position = [&](const std::vector<SavedSite>& list, const SavedSite& site) {
        return std::ranges::find(list, site) - list.begin();
    };
    // The name and host are equal, so the port decides: 21 comes before 990.
    EXPECT_LT(position(ascending, b), position(ascending, a));
    form.setSortAscending(false);
    std::vector<SavedSite> descending = form.filteredSites();
    std::ranges::reverse(descending);
    // Descending is the exact reverse, so the rules for equal names have to turn round too, not
    // just the comparison of names.
    EXPECT_EQ(descending, ascending);
    // Changing the direction leaves the unknown value in the preferences; choosing an order below
    // replaces it.
    EXPECT_EQ(stored("TervalaneSitesSortOrder")->text() ? *stored("TervalaneSitesSortOrder")->text()
                                                        : "",
              "protocol");

    form.setSortAscending(true);
    form.setSortOrder(SiteSortOrder(SiteSortOrder::Case::username));
    // By username "zed" follows the four sites of "bob", so the site that came first by name is
    // now last.
    EXPECT_EQ(namesOf(form.filteredSites()).back(), "Alpha:22");
    EXPECT_EQ(*stored("TervalaneSitesSortOrder")->text(), "username");

    const struct {
        const char* filter;
        std::size_t shown;
    } searches[] = {{"   ", 5}, {"ftp", 5}, {"implicit", 1}, {"ZED", 1}, {"990", 0}};
    // Blanks alone filter nothing, and "ftp" also finds the SFTP site. "ZED" matches the user zed
    // whatever the case. Ports are not searched: "990" finds nothing although two sites use it.
    for (const auto& search : searches) {
        form.setFilter(search.filter);
        EXPECT_EQ(form.filteredSites().size(), search.shown) << search.filter;
    }

    const struct {
        SavedSite site;
        const char* subtitle;
    } subtitles[] = {
        {siteWith("Files", "files.example.com", 21), "FTP with TLS · bob@files.example.com"},
        {siteWith("FILES.example.com", "files.example.com", 21), "FTP with TLS · bob"},
        {siteWith("files.example.com", "files.example.com", 21, TransferProtocol::ftp, ""), "FTP"},
        {siteWith("Box", "box.example", 21, TransferProtocol::sftp, ""), "SFTP · box.example"},
    };
    // The host is left out when the name already says it, in any letter case, and the user when it
    // is empty. With both gone just the protocol remains, and without a user there is no "@".
    for (const auto& one : subtitles)
        EXPECT_EQ(SitesWindowModel::subtitle(one.site), one.subtitle);
}

TEST_F(SitesWindowModelTest, TheSelectionFollowsTheShownSites) {
    SavedSite first = storedWithPassword(siteWith("Alpha", "a.example.com", 21), std::nullopt);
    SavedSite second = storedWithPassword(siteWith("Beta", "b.example.com", 21), std::nullopt);
    SitesWindowModel& form = open();
    // Nothing was selected by hand, so loading takes the first site shown.
    EXPECT_EQ(form.selected(), first.id);
    form.select(second.id);
    form.setFilter("alpha");
    // The search hid Beta, which was selected, so the selection moves to the first site still
    // shown.
    EXPECT_EQ(form.selected(), first.id);
    form.setFilter("nothing");
    EXPECT_EQ(form.selected(), std::nullopt);
    EXPECT_EQ(form.emptyState(), Empty::noMatches);
    form.setFilter("");
    EXPECT_EQ(form.selected(), first.id);
    form.select(std::nullopt);
    // A selection cleared by hand stays cleared while sites are shown. This empty state differs
    // from the one for a search without matches.
    EXPECT_EQ(form.emptyState(), Empty::selectSite);
    EXPECT_EQ(form.site(), std::nullopt);

    // An editor save clears the search and selects the site.
    form.setFilter("beta");
    form.newSite();
    ASSERT_TRUE(form.siteEditor());
    const Uuid request = form.siteEditor()->id;
    // An id other than that of the open request is ignored, and the editor stays open.
    form.editorSaved(Uuid::random(), first);
    EXPECT_TRUE(form.siteEditor());
    // Alpha would be hidden by the search for "beta", so the search has to be cleared for it to be
    // selected.
    form.editorSaved(request, first);
    EXPECT_FALSE(form.siteEditor());
    EXPECT_EQ(form.filter(), "");
    EXPECT_EQ(form.selected(), first.id);
}

TEST_F(SitesWindowModelTest, ADamagedRecordFailsTheLoadAndKeepsTheList) {
    const SavedSite kept = testing::ftpSite();
    // This site is in the workspace but not in the store, so finding it at the end shows that the
    // failed load left the list alone.
    root->setSites({kept});
    damageSites();
    SitesWindowModel& form = open();
    EXPECT_EQ(form.messageTitle(), "Couldn’t Load Sites");
    EXPECT_TRUE(form.message()->ends_with(
        "\n\nCheck that Tervalane can read its local storage, then reopen Sites."));
    EXPECT_EQ(root->sites(), std::vector{kept});
    // A request while the alert shows is ignored.
    form.newSite();
    EXPECT_FALSE(form.siteEditor());
}

TEST_F(SitesWindowModelTest, RenamingChecksTheNameAndTheStoredCopy) {
    SavedSite site = storedWithPassword(testing::ftpSite("Uploads"), std::nullopt);
    SitesWindowModel& form = open();
    form.startRename(site);
    // A blank name is turned down at once: nothing goes to the store and the renaming stays open.
    form.setDraftName("   ");
    form.saveName();
    EXPECT_TRUE(form.renaming());
    EXPECT_FALSE(form.busy());
    // Without the blanks around it this is the present name, so the renaming ends with no work for
    // the store.
    form.setDraftName("  Uploads \n");
    form.saveName();
    EXPECT_FALSE(form.renaming());
    EXPECT_FALSE(form.busy());

    form.startRename(site);
    // Not blank, so this one does start work. It is refused there, and the renaming stays open
    // behind the message.
    form.setDraftName(std::string(257, 'n'));
    form.saveName();
    waitIdle();
    EXPECT_EQ(form.messageTitle(), "Couldn’t Rename Site");
    EXPECT_TRUE(form.renaming());
    form.acknowledgeMessage();

    // Renamed behind the model's back. The copy it started from no longer matches the stored one,
    // so the save below is refused and the other name stays.
    root->store()->renameSite(site, "Changed elsewhere");
    const std::int64_t focusBefore = form.renameFocus();
    form.setDraftName("Mine");
    form.saveName();
    waitIdle();
    EXPECT_EQ(*form.message(),
              StoreFailure(StoreFailure::Case::siteChanged).description() +
                  "\n\nYour name is still available to edit. Reopen Sites to review the latest "
                  "saved profile before trying again.");
    form.acknowledgeMessage();
    // A larger number asks for the focus again, so acknowledging the message returns the user to
    // the draft.
    EXPECT_GT(form.renameFocus(), focusBefore);
    EXPECT_EQ(form.draftName(), "Mine");
    EXPECT_EQ(root->store()->sites().at(0).name, "Changed elsewhere");
}

TEST_F(SitesWindowModelTest, DuplicateRemoveAndForgetGoThroughTheStore) {
    // One character more than fits unchanged before " Copy" would do; these 45 are cut to 40, and
    // with the five of the suffix the copy's name has 45 again.
    const std::string longName(45, 'L');
    SavedSite site = storedWithPassword(testing::ftpSite(longName), "secret");
    SitesWindowModel& form = open();
    form.setFilter("L");
    form.duplicate(site);
    // A second action while busy is ignored.
    form.duplicate(site);
    waitIdle();
    // Of the two calls one took effect: the original and a single copy.
    ASSERT_EQ(root->sites().size(), 2u);
    ASSERT_TRUE(form.site());
    EXPECT_EQ(form.site()->name, std::string(40, 'L') + " Copy");
    EXPECT_EQ(form.filter(), "");
    // The copy gets no keyring item, although the original has a saved password.
    EXPECT_EQ(testing::itemOf(*form.site()), std::nullopt);

    form.requestForgetPassword(site);
    // Delete while a confirmation is open does nothing.
    form.requestRemove(site);
    EXPECT_FALSE(form.deleteTarget());
    // True confirms. The password leaves the keyring and the site itself stays.
    form.closeForgetConfirmation(true);
    waitIdle();
    EXPECT_EQ(testing::itemOf(site), std::nullopt);

    // Saves a password again, so that the removal below has one to delete along with the site.
    root->store()->remember("again", site);
    form.requestRemove(site);
    ASSERT_TRUE(form.deleteTarget());
    form.closeRemoveConfirmation(true);
    waitIdle();
    // Only the copy remains, in the workspace's list as well as in the store.
    EXPECT_EQ(root->sites().size(), 1u);
    EXPECT_EQ(testing::itemOf(site), std::nullopt);
    EXPECT_EQ(root->store()->sites().size(), 1u);
}

TEST_F(SitesWindowModelTest, ConnectPreparesTheWorkspaceOrItsOwner) {
    SavedSite site = storedWithPassword(testing::ftpSite(), std::nullopt);
    // The window belongs to a child workspace here, while the connection is expected to be
    // prepared in the root.
    WorkspaceModel& child = root->registerChild();
    SitesWindowModel::Windows windows;
    windows.openMain = [this] {
        ++mainOpened;
    };
    window = std::make_unique<SitesWindowModel>(child, windows);
    window->load();
    until([&] { return !window->loading(); });
    // Both are set on the child to show that the root does not take them over when it gets the
    // site.
    child.setWantsAdditionalSession(true);
    child.setSaveNewSite(true);
    window->connect(site);
    EXPECT_EQ(mainOpened, 1);
    EXPECT_FALSE(child.showConnect());
    EXPECT_TRUE(root->showConnect());
    EXPECT_EQ(root->selectedSite(), site);
    EXPECT_TRUE(root->autoConnectSavedSite());
    EXPECT_FALSE(root->saveNewSite());
    EXPECT_FALSE(root->wantsAdditionalSession());

    // A sheet already shown is left alone.
    root->setSelectedSite(std::nullopt);
    window->connect(site);
    EXPECT_EQ(root->selectedSite(), std::nullopt);

    child.setClosedWindow(true);
    // The sheet is hidden first; otherwise the check below could not tell whether connecting had
    // shown it.
    root->setShowConnect(false);
    window->connect(site);
    EXPECT_FALSE(root->showConnect());
    // The count was one after the first connect, so exactly one of the two later calls opened the
    // main window.
    EXPECT_EQ(mainOpened, 2);
}

TEST_F(SitesWindowModelTest, ImportAndExportCountTheNewSites) {
    for (const char* name : {"One", "Two", "Three"})
        storedWithPassword(testing::ftpSite(name), "secret");
    SitesWindowModel& form = open();
    const std::string archive = folder.file("Tervalane Sites.json");
    // One round through a file panel. The attempt's id has to be handed back at the end, and no
    // second panel can begin in between. A failed assertion in here leaves the lambda, not the
    // test.
    const auto panel = [&](SitesWindowModel::FilePanel kind, std::optional<std::string> path) {
        const std::optional<Uuid> attempt = form.beginFilePanel();
        ASSERT_TRUE(attempt);
        EXPECT_FALSE(form.beginFilePanel());
        form.finishFilePanel(*attempt, kind, std::move(path));
        waitIdle();
    };
    panel(SitesWindowModel::FilePanel::exporting, archive);
    EXPECT_EQ(form.message(), std::nullopt);
    std::ifstream file(archive);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // All three sites have the password "secret" in the keyring, and the export must not contain
    // it.
    EXPECT_EQ(bytes.find("secret"), std::string::npos);

    panel(SitesWindowModel::FilePanel::importing, archive);
    EXPECT_EQ(form.messageTitle(), "Sites Imported");
    // The store already has all three sites, so none counts as new, and that is not an error.
    EXPECT_EQ(form.message(), "Imported 0 sites.");
    form.acknowledgeMessage();

    // With one site gone the same file brings back just that one; the other two are skipped. The
    // message then uses the singular.
    root->store()->remove(root->store()->sites().at(0));
    panel(SitesWindowModel::FilePanel::importing, archive);
    EXPECT_EQ(form.message(), "Imported 1 site.");
    form.acknowledgeMessage();

    // Cancelled, or closed with the window: nothing happens.
    const std::optional<Uuid> attempt = form.beginFilePanel();
    form.cancelFilePanel();
    // Cancelling ended the attempt, so its id is stale and the file is not read.
    form.finishFilePanel(*attempt, SitesWindowModel::FilePanel::importing, archive);
    EXPECT_FALSE(form.busy());
    EXPECT_EQ(form.message(), std::nullopt);

    // Pads the valid export with zero bytes to one byte over 10 MiB, 10,485,761 in all. The import
    // must now fail with its own message.
    std::filesystem::resize_file(archive, 10 * 1024 * 1024 + 1);
    panel(SitesWindowModel::FilePanel::importing, archive);
    EXPECT_EQ(form.messageTitle(), "Couldn’t Import Sites");
    EXPECT_TRUE(form.message()->ends_with(
        "\n\nChoose a valid Tervalane Sites JSON export and check that Tervalane can read the "
        "file."));
}

TEST_F(SitesWindowModelTest, PasswordHelpAndTheActionsOfASite) {
    SavedSite anonymous = testing::ftpSite();
    anonymous.anonymousFTP = true;
    SavedSite keyed = testing::sftpSite();
    keyed.sshMethod = "privateKey";
    SavedSite unpinned = testing::sftpSite();
    // Without a pin there is no remembered server identity, so the help asks for a connection
    // first.
    unpinned.sshFingerprint.reset();
    const struct {
        SavedSite site;
        const char* help;
    } cases[] = {
        {anonymous, "Anonymous sign-in does not use a saved account password."},
        {testing::ftpSite(),
         "Add or replace the password saved in this computer’s keyring for this site."},
        {keyed, "This site uses a private key. Its passphrase is requested when connecting."},
        {unpinned, "Connect and remember this server’s identity before saving a password."},
        {testing::sftpSite(),
         "Add or replace the password saved in this computer’s keyring for this site."},
    };
    // The store is empty: the help and the actions are worked out from the site passed in, which
    // need not be stored.
    SitesWindowModel& form = open();
    for (const auto& one : cases) {
        EXPECT_EQ(SitesWindowModel::passwordHelp(one.site), one.help);
        const auto items = form.siteActions(one.site);
        // Stops here if the number differs, as the entries are read by index below.
        ASSERT_EQ(items.size(), 8u);
        // This entry has to agree with the site's own rule on passwords, so it is disabled for the
        // anonymous site among others.
        EXPECT_EQ(items[1].enabled, one.site.canStorePassword()) << one.help;
        EXPECT_TRUE(items[5].enabled);
        EXPECT_TRUE(items[7].destructive);
    }
    // The model refuses the action itself, so calling it directly does not get past the disabled
    // entry.
    form.perform(SitesWindowModel::Action::changePassword, anonymous);
    EXPECT_FALSE(form.editingPassword());
}

} // namespace
} // namespace tervalane
