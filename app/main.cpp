#include "app/TransportSelfTest.h"
#include "platform/qt/SignInCallbackChannel.h"
#include "platform/qt/UrlSchemeHandler.h"
#include "ui/chooser/DialogFolderChooser.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SheetCoordinator.h"
#include "ui/main/WorkspaceMainWindowCommands.h"
#include "ui/sites/SitesWindowOpener.h"
#include "ui/trusted-servers/TrustedServersWindowOpener.h"
#include "ui/window/WidgetTextClipboard.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstring>
#include <iostream>
#include <memory>
#include <span>

int main(int argc, char** argv) {
    std::span<const char* const> arguments(argv + 1, static_cast<size_t>(argc - 1));
    if (tervalane::app::asksForTransportSelfTest(arguments))
        return tervalane::app::runTransportSelfTest(std::cout);
    // Started by the browser for a sign-in redirect: hand the URL to the
    // running instance and leave.
    if (arguments.size() == 2 &&
        std::strcmp(arguments[0], tervalane::platform::signInCallbackOption) == 0) {
        QCoreApplication application(argc, argv);
        return tervalane::platform::deliverSignInCallback(QString::fromUtf8(arguments[1])) ? 0 : 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tervalane"));
    QApplication::setDesktopFileName(QStringLiteral("tervalane"));

    // The root workspace lives for the whole run, in the application-support
    // folder; its window is the main one.
    tervalane::WorkspaceModel root;
    root.setFolderChooser(std::make_shared<tervalane::DialogFolderChooser>());
    root.setTextClipboard(std::make_shared<tervalane::WidgetTextClipboard>());
    tervalane::WorkspaceMainWindowCommands commands(root);
    tervalane::MainWindow window(root, commands);
    root.setWorkspaceWindow(new tervalane::WidgetWorkspaceWindow(&window));
    tervalane::TrustedServersWindowOpener trustedServers(root);
    window.sheets().setTrustedServersOpener([&trustedServers] { trustedServers.open(); });
    tervalane::SitesWindowOpener sites(
        {[](tervalane::WorkspaceWindow& shown) {
             if (auto* widget = qobject_cast<tervalane::WidgetWorkspaceWindow*>(&shown)) {
                 widget->widget()->raise();
                 widget->widget()->activateWindow();
             }
         },
         [&window] {
             window.show();
             window.raise();
         },
         [&trustedServers] {
             trustedServers.open();
         }});
    commands.setAuxiliaryWindowOpener([&sites](tervalane::WorkspaceModel& workspace,
                                               tervalane::WorkspaceModel::AuxiliaryWindow kind) {
        if (kind == tervalane::WorkspaceModel::AuxiliaryWindow::sites)
            sites.open(workspace);
    });
    // When the content is first shown: the engine takes the root's network
    // settings before anything connects. The kit's adapter starts here too
    // once it is built.
    QObject::connect(&window, &tervalane::MainWindow::firstShown, &root,
                     [&root] { root.applyNetworkDefaults(); });
    window.resize(1160, 800);
    window.show();
    return application.exec();
}
