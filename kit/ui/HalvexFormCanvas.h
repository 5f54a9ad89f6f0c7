#pragma once

#include <QWidget>

namespace halvex {

// A plain surface for forms laid out by fixed geometries, given top-down
// from its top-left corner (Qt's own origin).
class HalvexFormCanvas final : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace halvex
