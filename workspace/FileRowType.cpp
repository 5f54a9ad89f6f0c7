#include "workspace/FileRow.h"

#include <QMimeDatabase>
#include <QString>
#include <cctype>

// A row's type and Kind text come from the desktop's shared MIME database,
// matched by the name alone: a row may stand for a server file, so nothing
// is ever read to tell its type.

namespace tervalane {

std::optional<QMimeType> FileRow::displayType() const {
    const QMimeDatabase types;
    switch (kind()) {
    case EntryKind::directory:
        return types.mimeTypeForName(QStringLiteral("inode/directory"));
    case EntryKind::unknown:
        return std::nullopt;
    case EntryKind::file:
    case EntryKind::symbolicLink:
        break;
    }
    const QMimeType type =
        types.mimeTypeForFile(QString::fromStdString(name()), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

std::string FileRow::kindText() const {
    if (kind() == EntryKind::directory)
        return "Folder";
    if (const std::optional<QMimeType> type = displayType()) {
        const QString description = type->comment();
        if (!description.isEmpty())
            return description.toStdString();
    }
    // The kind word with its first letter capitalised and the rest lower-cased.
    std::string word(rawValue(kind()));
    for (std::size_t index = 0; index < word.size(); ++index)
        word[index] =
            static_cast<char>(index == 0 ? std::toupper(word[index]) : std::tolower(word[index]));
    return word;
}

} // namespace tervalane
