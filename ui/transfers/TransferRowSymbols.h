#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tervalane {

// The small marks of the transfers popover drawn in one colour: the drag
// handle "line.3.horizontal", the direction arrows "arrow.up" and
// "arrow.down", and the menus' "ellipsis" and "ellipsis.circle". Drawn
// rather than taken from the theme, whose icons are coloured pictures a tint
// would turn into blots. Other names give an empty pixmap.
QPixmap transferRowSymbol(const QString& name, int side, const QColor& color, qreal ratio = 1);

} // namespace tervalane
