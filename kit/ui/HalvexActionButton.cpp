/*
 * Builds a push button or check box that calls a given handler on each click.
 */
#include "kit/ui/HalvexActionButton.h"

#include <QCheckBox>
#include <QPushButton>

namespace halvex {

QAbstractButton* HalvexActionButton::create(const QString& title, bool checkbox,
                                            std::function<void()> handler) {
    QAbstractButton* button =
        checkbox ? static_cast<QAbstractButton*>(new QCheckBox(title)) : new QPushButton(title);
    // The button owns the handler through this connection, so both end together.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler)] { handler(); });
    return button;
}

} // namespace halvex
