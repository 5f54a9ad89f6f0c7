#include "kit/ui/HalvexSettingsHostView.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace halvex {

HalvexSettingsHostView::HalvexSettingsHostView(QWidget* content, int preferredHeight,
                                               QWidget* parent)
    : QWidget(parent), preferredHeight_(preferredHeight) {
    // The content's own minimum must not decide the host's size: squeezed, it
    // scrolls instead of crowding its rows together.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Starts at the preferred height, and may be made smaller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    resize(width, preferredHeight);
}

QSize HalvexSettingsHostView::sizeHint() const {
    return {width, preferredHeight_};
}

QSize HalvexSettingsHostView::minimumSizeHint() const {
    return {width, 0};
}

} // namespace halvex
