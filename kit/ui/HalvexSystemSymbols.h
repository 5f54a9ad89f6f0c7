#pragma once

#include <QIcon>
#include <QStringList>

namespace halvex {

// Icons for the system symbol names the views use ("doc.on.doc",
// "sidebar.left", …): the desktop theme's freedesktop icon, else the style's
// nearest standard icon.
//
// Main thread only, with a QApplication.
class HalvexSystemSymbols {
public:
    HalvexSystemSymbols() = delete;

    // Null for a name outside the table.
    static QIcon icon(const QString& symbolName);
    // Every name of the table.
    static QStringList names();
    // The kit's glyph at pointSize when there is one, else the system symbol.
    static QIcon glyphOrSymbol(const QString& symbolName, int pointSize);
};

} // namespace halvex
