#pragma once

#include "workspace/FileRow.h"

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

namespace tervalane {

// The file type that decides a browser row's icon, and the icons by type.
// A folder is inode/directory, a link inode/symlink, an entry of unknown kind
// the generic item; a file is the type the desktop's MIME database declares
// for its name's last extension, else application/octet-stream. Only the
// name is looked at: a server row has nothing else.
//
// Types are remembered per extension and icons per type (at most 128), so
// painting a long listing asks the MIME database once per new extension.
// Main thread only.
class FileTypeIcons {
public:
    // The type of an unknown entry, which no MIME type stands for.
    static constexpr const char* genericItem = "application/x-generic-item";

    QString typeName(const FileRow& row);
    QIcon icon(const FileRow& row);

    // The extension the type comes from: the text after the last dot, none
    // when the dot leads (".profile") or ends the name.
    static QString extension(const QString& name);

private:
    QString typeForExtension(const QString& extension);
    QIcon iconForType(const QString& typeName);

    QMimeDatabase types_;
    QHash<QString, QString> typesByExtension_;
    QCache<QString, QIcon> icons_{128};
};

} // namespace tervalane
