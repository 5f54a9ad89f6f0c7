/*
 * Turns a row into a type name and the type name into an icon, with a memo for each step. icon()
 * runs both: typeName() settles folders, links and unknown entries by kind and files by extension,
 * then iconForType() tries the icon theme before the style's pictures.
 */
#include "ui/browser/FileTypeIcons.h"

#include <QApplication>
#include <QStyle>

namespace tervalane {

namespace {

// iconForType() compares against these names to choose the fallback picture, so typeName() must
// return exactly them.
const QString folderType = QStringLiteral("inode/directory");
const QString linkType = QStringLiteral("inode/symlink");
const QString dataType = QStringLiteral("application/octet-stream");

// Names made of random extensions would otherwise grow the memo without end.
constexpr qsizetype extensionMemoLimit = 4096;

} // namespace

QString FileTypeIcons::extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // In "a.tar.gz" the last dot is at 5, giving "gz". No dot (-1), a leading dot (0) and a final
    // dot all give an empty extension.
    if (dot <= 0 || dot + 1 >= name.size())
        return {};
    return name.mid(dot + 1);
}

QString FileTypeIcons::typeName(const FileRow& row) {
    switch (row.kind()) {
    case EntryKind::directory:
        return folderType;
    case EntryKind::symbolicLink:
        return linkType;
    case EntryKind::unknown:
        return QString::fromLatin1(genericItem);
    case EntryKind::file:
        break;
    }
    // Only files get here, so a folder called "photos.png" keeps the folder type.
    const QString suffix = extension(QString::fromStdString(row.name()));
    return suffix.isEmpty() ? dataType : typeForExtension(suffix);
}

QString FileTypeIcons::typeForExtension(const QString& suffix) {
    if (const auto known = typesByExtension_.constFind(suffix); known != typesByExtension_.cend())
        return *known;
    // A made-up base name, so only the extension can match a pattern.
    const QMimeType type =
        types_.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
    const QString name = type.isValid() && !type.isDefault() ? type.name() : dataType;
    // The whole memo is dropped at the limit; forgotten extensions are simply looked up again.
    if (typesByExtension_.size() >= extensionMemoLimit)
        typesByExtension_.clear();
    typesByExtension_.insert(suffix, name);
    return name;
}

QIcon FileTypeIcons::icon(const FileRow& row) {
    return iconForType(typeName(row));
}

QIcon FileTypeIcons::iconForType(const QString& name) {
    // The cache owns the icon and may evict it on a later insert, so a copy is returned, not the
    // pointer.
    if (const QIcon* cached = icons_.object(name))
        return *cached;
    QIcon icon;
    QStyle::StandardPixmap fallback = QStyle::SP_FileIcon;
    if (name == QLatin1String(genericItem)) {
        icon = QIcon::fromTheme(QStringLiteral("unknown"));
    } else {
        const QMimeType type = types_.mimeTypeForName(name);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (name == folderType)
            fallback = QStyle::SP_DirIcon;
        else if (name == linkType)
            fallback = QStyle::SP_FileLinkIcon;
    }
    // Without an icon theme the style's own pictures still tell folders,
    // links and files apart.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(fallback);
    icons_.insert(name, new QIcon(icon));
    return icon;
}

} // namespace tervalane
