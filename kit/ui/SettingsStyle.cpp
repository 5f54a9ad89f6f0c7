/*
 * Restyles existing widgets in place; the font and palette changes start from what the widget has
 * at the time of the call.
 */
#include "kit/ui/SettingsStyle.h"

#include <QLabel>
#include <QPalette>

namespace halvex::ui {

void makeSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

void makeCaption(QWidget* widget) {
    QFont font = widget->font();
    // Relative to the current size, so a second call shrinks again: 10 points give 8.5, then
    // 7.225. makeError already makes this call.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
}

void makeError(QLabel* label) {
    label->setStyleSheet("color: red;");
    makeCaption(label);
}

void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

} // namespace halvex::ui
