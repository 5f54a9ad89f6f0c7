/*
 * Turns a title and a symbol name into an action's text and icon; "Cut & Paste" becomes "Cut &&
 * Paste", which Qt draws with a single ampersand.
 */
#include "ui/window/TervalaneMenuLabel.h"

#include "kit/ui/HalvexSystemSymbols.h"

#include <QAction>

namespace tervalane {

QString TervalaneMenuLabel::text() const {
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QIcon TervalaneMenuLabel::icon() const {
    return halvex::HalvexSystemSymbols::glyphOrSymbol(symbol, 16);
}

void TervalaneMenuLabel::applyTo(QAction& action) const {
    action.setText(text());
    action.setIcon(icon());
    action.setIconText(title);
    action.setIconVisibleInMenu(true);
}

} // namespace tervalane
