#include "app/TransportSelfTest.h"
#include "kit/ui/HalvexService.h"
#include "platform/qt/SignInCallbackChannel.h"
#include "platform/qt/UrlSchemeHandler.h"
#include "ui/chooser/DialogFolderChooser.h"
#include "ui/editors/EditorPickerDialog.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SheetCoordinator.h"
#include "ui/main/WorkspaceMainWindowCommands.h"
#include "ui/sites/SitesWindowOpener.h"
#include "ui/trusted-servers/TrustedServersWindowOpener.h"
#include "ui/upload/DialogUploadFileChooser.h"
#include "ui/window/WidgetTextClipboard.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMimeDatabase>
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
    root.setUploadFileChooser(std::make_shared<tervalane::DialogUploadFileChooser>());
    root.setTextClipboard(std::make_shared<tervalane::WidgetTextClipboard>());
    // Edit With… picks an editor on the window it was asked from, the
    // applications registered for the file's type first.
    root.setEditorPickerPresenter([](tervalane::WorkspaceWindow* window, const std::string& title,
                                     const std::string& fileName,
                                     tervalane::EditorPicker::Completion completion) {
        auto* shown = qobject_cast<tervalane::WidgetWorkspaceWindow*>(window);
        const QString type =
            QMimeDatabase()
                .mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension)
                .name();
        tervalane::EditorPickerDialog::present(shown ? shown->widget() : nullptr,
                                               QString::fromStdString(title), QString(), type,
                                               std::move(completion));
    });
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
    // The kit's adapter lives beside the root workspace for the whole run.
    halvex::HalvexService kit;
    // The update window's quit goes through the main window's own close.
    kit.actions().setQuit([&window] {
        if (window.close())
            QCoreApplication::quit();
    });
    // When the content is first shown: the engine takes the root's network
    // settings before anything connects, then the kit starts its shared
    // services (once per process).
    QObject::connect(&window, &tervalane::MainWindow::firstShown, &root, [&root, &kit] {
        root.applyNetworkDefaults();
        kit.start();
    });
    // Until the application delegate stops the kit from its will-terminate
    // handler (through the root workspace's weak hold of the adapter), it
    // stops here.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &kit, [&kit] { kit.stop(); });
    window.resize(1160, 800);
    window.show();
    return application.exec();
}
