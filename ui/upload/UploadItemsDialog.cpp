#include "ui/upload/UploadItemsDialog.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QSet>

namespace tervalane {

UploadItemsDialog::UploadItemsDialog(QWidget* parent) : QFileDialog(parent) {
    // Only Qt's own dialog can be taught to take folders with the files.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
}

void UploadItemsDialog::accept() {
    auto* files = findChild<QFileSystemModel*>();
    // The list and the detail view share one selection; either answers.
    QAbstractItemView* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!files || !view || !view->selectionModel()) {
        QFileDialog::accept();
        return;
    }
    QStringList paths;
    bool folder = false;
    QSet<QString> seen;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
        if (index.column() != 0)
            continue;
        const QModelIndex source = index.model() == files ? index : QModelIndex();
        if (!source.isValid())
            continue;
        const QString path = files->filePath(source);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        folder = folder || files->isDir(source);
        paths.append(path);
    }
    chosen_.clear();
    if (!folder) {
        // Files alone, or a typed name: the dialog's own handling.
        QFileDialog::accept();
        return;
    }
    for (const QString& path : paths)
        chosen_.push_back(QFile::encodeName(path).toStdString());
    QDialog::accept();
}

void UploadItemsDialog::done(int result) {
    if (result == QDialog::Accepted && chosen_.empty())
        for (const QString& file : selectedFiles())
            chosen_.push_back(QFile::encodeName(file).toStdString());
    QFileDialog::done(result);
}

} // namespace tervalane
