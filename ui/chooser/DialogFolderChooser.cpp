#include "ui/chooser/DialogFolderChooser.h"

#include "ui/window/WidgetWorkspaceWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <utility>

namespace tervalane {

namespace {

// Runs deliver once the parent window has the focus back, as the completion
// of a sheet finds its window key again; without a parent at once, and after
// a second without the focus anyway.
void whenActiveAgain(QPointer<QWidget> parent, std::function<void()> deliver) {
    if (!parent || parent->isActiveWindow()) {
        deliver();
        return;
    }
    auto* waiter = new QObject;
    auto pending = std::make_shared<std::function<void()>>(std::move(deliver));
    auto finish = [waiter, pending] {
        if (!*pending)
            return;
        std::function<void()> once = std::exchange(*pending, {});
        waiter->deleteLater();
        once();
    };
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, waiter,
                     [parent, finish](QWindow*) {
                         if (!parent || parent->isActiveWindow())
                             finish();
                     });
    QTimer::singleShot(1000, waiter, finish);
    parent->activateWindow();
}

} // namespace

void DialogFolderChooser::choose(WorkspaceWindow* window, Request request, Answer answer) {
    auto* widgetWindow = qobject_cast<WidgetWorkspaceWindow*>(window);
    QWidget* parent = widgetWindow ? widgetWindow->widget() : nullptr;
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setWindowTitle(QString::fromStdString(request.message));
    if (request.startFolder)
        dialog->setDirectory(QFile::decodeName(QByteArray::fromStdString(*request.startFolder)));
    QObject::connect(
        dialog, &QFileDialog::finished, dialog,
        [dialog, parent = QPointer<QWidget>(parent), answer = std::move(answer)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            std::optional<std::string> folder;
            if (result == QDialog::Accepted && !chosen.isEmpty())
                folder = QFile::encodeName(chosen.first()).toStdString();
            whenActiveAgain(parent, [answer, folder] { answer(folder); });
        });
    // open() makes a dialog window-modal; without a window it is shown
    // application-modal instead. Neither runs a loop of its own.
    if (parent) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

} // namespace tervalane
