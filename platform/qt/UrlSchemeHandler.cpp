/*
 * Registers the running executable for a URL scheme by writing two files: a desktop entry that
 * starts it, and the user's mimeapps.list, which names that entry as the default. The texts are
 * built by functions that touch no files, and registerUrlSchemeHandler does the reading and
 * writing around them. The entry goes first, so that the list is not pointed at an entry that
 * could not be written.
 */
#include "platform/qt/UrlSchemeHandler.h"

#include "platform/DesktopEntry.h"
#include "platform/UserBaseFolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace tervalane::platform {

namespace {

// Without a home the files would go below "/", where writing them fails.
QString xdgFolder(const char* variable, const char* belowHome) {
    return QString::fromStdString(
        userBaseFolder(variable, belowHome).value_or(std::string("/") + belowHome));
}

// QSaveFile, not the engine's replaceFile: a user's mimeapps.list keeps its
// permissions and stays wherever a symbolic link puts it.
bool replaceFile(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    // commit also fails when the write before it failed, and then the file at path stays as it
    // was.
    return file.commit();
}

} // namespace

QString urlSchemeHandlerEntryName(const QString& scheme) {
    return "tervalane-sign-in-" + scheme + ".desktop";
}

std::optional<QString> urlSchemeHandlerEntry(const QString& scheme, const QString& executable) {
    const std::optional<std::string> program = execValue({executable.toStdString()});
    if (!program)
        return std::nullopt;
    // Only the executable's path goes through execValue. The option and %u are appended
    // afterwards, so %u stays the field code that the desktop replaces with the URL.
    const std::string exec = *program + " " + signInCallbackOption + " %u";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tervalane\n"
           "Exec=" +
           QString::fromStdString(escapedDesktopValue(exec)) +
           "\n"
           "NoDisplay=true\n"
           "Terminal=false\n"
           "MimeType=x-scheme-handler/" +
           scheme + ";\n";
}

// Works line by line to leave the rest of the text alone. An existing line for the scheme is
// replaced whole; otherwise the new one goes directly below the group's header, and the group is
// added at the end if absent. Empty text gives just the header and the line.
QString withDefaultHandler(const QString& mimeApps, const QString& scheme,
                           const QString& entryName) {
    const QString group = "[Default Applications]";
    const QString key = "x-scheme-handler/" + scheme;
    const QString line = key + "=" + entryName + ";";
    QStringList lines = mimeApps.split('\n');
    // Text that ends in a line feed splits into a last empty piece. Removing it keeps the closing
    // "\n" added below from growing the file by a blank line on each run.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype groupLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            // The next header ends the group. The same key may stand in another group, where it
            // has another meaning and must be left alone.
            if (groupLine >= 0)
                break;
            if (trimmed == group)
                groupLine = i;
        } else if (groupLine >= 0 && trimmed.section('=', 0, 0).trimmed() == key) {
            lines[i] = line;
            return lines.join('\n') + "\n";
        }
    }
    if (groupLine < 0) {
        lines << group;
        groupLine = lines.size() - 1;
    }
    lines.insert(groupLine + 1, line);
    return lines.join('\n') + "\n";
}

bool registerUrlSchemeHandler(const QString& scheme) {
    const QString executable = QFile::symLinkTarget("/proc/self/exe");
    const std::optional<QString> entry = urlSchemeHandlerEntry(scheme, executable);
    if (executable.isEmpty() || !entry)
        return false;
    const QString name = urlSchemeHandlerEntryName(scheme);
    if (!replaceFile(xdgFolder("XDG_DATA_HOME", ".local/share") + "/applications/" + name, *entry))
        return false;
    const QString mimeAppsPath = xdgFolder("XDG_CONFIG_HOME", ".config") + "/mimeapps.list";
    QFile existing(mimeAppsPath);
    QString mimeApps;
    if (existing.exists()) {
        // A list that exists but cannot be read must stop here: going on with empty text would
        // replace the user's other defaults.
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        mimeApps = QString::fromUtf8(existing.readAll());
    }
    const QString updated = withDefaultHandler(mimeApps, scheme, name);
    // When the default is already set, the text comes back identical and the file is not written.
    return updated == mimeApps || replaceFile(mimeAppsPath, updated);
}

} // namespace tervalane::platform
