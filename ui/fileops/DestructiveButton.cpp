#include "ui/fileops/DestructiveButton.h"

#include <QEvent>
#include <QPushButton>

namespace tervalane {

namespace {

void applyRed(QPushButton& button) {
    const QPalette shown = button.palette();
    const bool dark = shown.color(QPalette::Active, QPalette::Button).lightness() < 128;
    const QColor red = dark ? QColor(0xff, 0x7b, 0x63) : QColor(0xc0, 0x1c, 0x28);
    if (shown.color(QPalette::Active, QPalette::ButtonText) == red &&
        shown.color(QPalette::Inactive, QPalette::ButtonText) == red)
        return;
    // Only the label's colour is set; every other role follows the style and
    // the application's palette.
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, red);
    button.setPalette(palette);
}

// Chooses the red again when the palette the button inherits changes (a
// switch between a light and a dark theme). Setting the red changes the
// palette once more, which then finds it in place.
class PaletteFollower final : public QObject {
public:
    explicit PaletteFollower(QPushButton& button) : QObject(&button), button_(button) {
        button.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &button_ && (event->type() == QEvent::PaletteChange ||
                                    event->type() == QEvent::ApplicationPaletteChange))
            applyRed(button_);
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton& button_;
};

} // namespace

void showAsDestructive(QPushButton& button) {
    applyRed(button);
    new PaletteFollower(button);
}

} // namespace tervalane
