#pragma once

#include <QIcon>
#include <QString>

class QAction;

namespace tervalane {

// The title and symbol of a command's menu item or button. The title is
// shown as given, never translated or read for a mnemonic; the icon is the
// kit's 16-point glyph of the symbol's name, else the symbol table's.
struct TervalaneMenuLabel {
    QString title;
    QString symbol;

    // The title as an action's text: "&" stands for itself.
    QString text() const;
    QIcon icon() const;
    // Labels the action: text, icon, and the title as the icon's description.
    void applyTo(QAction& action) const;
};

} // namespace tervalane
