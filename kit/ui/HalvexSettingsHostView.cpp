#include "kit/ui/HalvexSettingsHostView.h"

#include <QVBoxLayout>

namespace halvex {

HalvexSettingsHostView::HalvexSettingsHostView(QWidget* content, int preferredHeight,
                                               QWidget* parent)
    : QWidget(parent), preferredHeight_(preferredHeight) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content's own minimum must not decide the host's size.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(content);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    resize(width, preferredHeight);
}

QSize HalvexSettingsHostView::sizeHint() const {
    return {width, preferredHeight_};
}

QSize HalvexSettingsHostView::minimumSizeHint() const {
    return {width, 0};
}

} // namespace halvex
