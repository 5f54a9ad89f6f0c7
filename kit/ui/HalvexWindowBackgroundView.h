#pragma once

#include <QWidget>

namespace halvex {

// The surface of the kit's windows: the palette's window colour, opaque (no
// translucent material on every desktop).
class HalvexWindowBackgroundView final : public QWidget {
public:
    explicit HalvexWindowBackgroundView(QWidget* parent = nullptr) : QWidget(parent) {
        setBackgroundRole(QPalette::Window);
        setAutoFillBackground(true);
    }
};

} // namespace halvex
