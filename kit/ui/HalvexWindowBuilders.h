#pragma once

#include <QLineEdit>
#include <QList>
#include <QString>

namespace halvex {

// The builders of the kit's own windows, built in code with one look.

// A column of widgets at its leading edge, spacing pixels apart. Labels, line
// edits, scroll areas and widgets holding a layout of their own (a nested
// column or row) take the column's width; buttons and other controls keep
// their own. Hidden widgets take no space.
QWidget* halvexColumn(const QList<QWidget*>& widgets, int spacing);

// A titled, closable and minimizable window of the given size, centred on the
// screen and not yet shown, whose background view holds the content 20 pixels
// from its left, right and top edges and at least 20 from its bottom. Closing
// it hides it; the caller owns it.
QWidget* halvexWindow(const QString& title, int width, int height, QWidget* content);

// An empty line edit at least 300 pixels wide whose placeholder is also its
// accessible name.
QLineEdit* halvexField(const QString& placeholder);

} // namespace halvex
