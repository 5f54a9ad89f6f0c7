// Shows one of the Sites window's sheets, or the Trusted SSH Servers
// window, over a workspace with sample sites, to be looked at after a
// change. It stays up for a few seconds.
//
// Usage (a real X server, and a keyring session for the password sheet), as
// one line:
//   xvfb-run -s "-screen 0 1400x900x24" sh -c 'testing/with-keyring.sh env
//     DISPLAY=$DISPLAY sites-sheets-screenshot editor-sftp & sleep 3;
//     import -window root OUT.png; wait'
// Surfaces: sites, sites-empty, editor-sftp, editor-ftp, password, identity,
// trusted.

#include "store/SiteStore.h"
#include "store/tests/SiteTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/sites/SavedSiteEditor.h"
#include "ui/sites/SavedSiteEditorDialog.h"
#include "ui/sites/SavedSitePasswordDialog.h"
#include "ui/sites/SavedSitePasswordEditor.h"
#include "ui/sites/SiteIdentityModel.h"
#include "ui/sites/SiteIdentityView.h"
#include "ui/sites/SitesWindow.h"
#include "ui/trusted-servers/TrustedServersWindow.h"
#include "ui/trusted-servers/TrustedServersWindowOpener.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

using namespace tervalane;

int main(int argc, char** argv) {
    // Anything but exactly one argument leaves this empty, which matches no surface and ends in
    // the usage text.
    const std::string surface = argc == 2 ? argv[1] : "";
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Set before the application and the workspace are made, so that both start with the temporary
    // home.
    environment.home(folder.path());
    QApplication application(argc, argv);

    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    SavedSite sftp = tervalane::testing::sftpSite("Production Web Server");
    sftp.host = "web-01.example.com";
    sftp.startingDirectory = "/var/www";
    // Same host as the first site but another pin, which gives that server two keys that disagree.
    // The backup site below has a server and a pin of its own, so the identity surface can show
    // both situations.
    SavedSite other = tervalane::testing::sftpSite("Production (old pin)");
    other.host = sftp.host;
    other.sshFingerprint = tervalane::testing::pin('Q');
    SavedSite ftp = tervalane::testing::ftpSite("Public Uploads");
    ftp.anonymousFTP = true;
    ftp.username = "anonymous";
    ftp.filenameEncoding = FTPFilenameEncoding::latin1;
    workspace.store()->saveConnectedSite(sftp, std::nullopt, std::nullopt);
    // The key is remembered for the endpoint of the first site, together with its type; the other
    // sites bring just the pin in their record.
    workspace.store()->rememberSSHKey(
        SSHHostKey(tervalane::testing::pin('A'), std::string("ssh-ed25519")), *sftp.sshHost());
    workspace.store()->saveConnectedSite(other, std::nullopt, std::nullopt);
    workspace.store()->saveConnectedSite(ftp, std::nullopt, std::nullopt);
    SavedSite backup = tervalane::testing::sftpSite("Backups");
    backup.host = "backup.example.net";
    backup.port = 2222;
    backup.sshFingerprint = tervalane::testing::pin('g');
    workspace.store()->saveConnectedSite(backup, std::nullopt, std::nullopt);
    // The saves above went to the store; this hands the resulting list to the workspace.
    workspace.setSites(workspace.store()->sites());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tervalane Sites"));
    window.resize(760, 520);
    window.move(40, 40);
    TrustedServersWindowOpener trusted(workspace);
    // Keeps the model of the chosen sheet alive after its branch ends, because the dialog or view
    // made there was given a reference to it. The branches make different types, so it is held as
    // a QObject, whose virtual destructor deletes any of them properly.
    std::unique_ptr<QObject> model;
    if (surface == "editor-sftp" || surface == "editor-ftp") {
        auto editor = std::make_unique<SavedSiteEditor>(
            workspace, SiteEditorRequest{Uuid::random(), surface == "editor-sftp" ? sftp : ftp},
            nullptr);
        // The window is shown first so that the sheet has a visible parent. open() returns at
        // once, unlike exec(), and lets control reach the timer and the event loop below.
        window.show();
        (new SavedSiteEditorDialog(*editor, &window))->open();
        model = std::move(editor);
    } else if (surface == "password") {
        auto editor = std::make_unique<SavedSitePasswordEditor>(workspace, sftp);
        window.show();
        (new SavedSitePasswordDialog(*editor, &window))->open();
        model = std::move(editor);
    } else if (surface == "identity") {
        auto section = std::make_unique<SiteIdentityModel>(workspace, *sftp.sshHost(), nullptr);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new SiteIdentityView(*section, content));
        // The holder above has room for one model, so this one is owned by the content widget,
        // which the window owns in turn once it is the central widget.
        auto* second = new SiteIdentityModel(workspace, *backup.sshHost(), nullptr);
        second->setParent(content);
        column->addWidget(new SiteIdentityView(*second, content));
        column->addStretch();
        window.setCentralWidget(content);
        window.show();
        model = std::move(section);
    } else if (surface == "sites" || surface == "sites-empty") {
        // The four samples were saved for every surface; here they are removed again before the
        // window is made, so it opens over a store without sites.
        if (surface == "sites-empty")
            for (const SavedSite& site : workspace.store()->sites())
                workspace.store()->remove(site);
        auto* sites = new SitesWindow(workspace, {});
        sites->move(40, 40);
        sites->show();
        // The half second leaves the window time to load its list before the site is selected by
        // id. The timer is tied to the window and would not fire after its end.
        if (surface == "sites")
            QTimer::singleShot(500, sites, [sites, sftp] { sites->model().select(sftp.id); });
    } else if (surface == "trusted") {
        // Chosen before the window opens, so that the selection is already in the workspace when
        // it does.
        workspace.setSelectedTrustedSSHHost(sftp.sshHost());
        trusted.open().move(40, 40);
    } else {
        std::fprintf(stderr,
                     "usage: sites-sheets-screenshot "
                     "sites|sites-empty|editor-sftp|editor-ftp|password|identity|trusted\n");
        return 2;
    }
    // The six seconds begin once the surface is built. With the command above the picture is taken
    // about three seconds after the start, while the surface is still up.
    QTimer::singleShot(6000, &application, &QApplication::quit);
    return application.exec();
}
