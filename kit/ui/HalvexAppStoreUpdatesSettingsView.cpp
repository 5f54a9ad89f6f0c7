/*
 * Shows a wrapped note above a button that runs the function the caller passed in.
 */
#include "kit/ui/HalvexAppStoreUpdatesSettingsView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace halvex {

HalvexAppStoreUpdatesSettingsView::HalvexAppStoreUpdatesSettingsView(
    std::function<void()> openUpdates, QWidget* parent)
    : QWidget(parent) {
    auto* note = new QLabel(tr("Updates for this edition come from the App Store."));
    note->setWordWrap(true);
    auto* open = new QPushButton(tr("Open App Store Updates"));
    // An empty function is allowed and makes the button do nothing. With this view as context, the
    // connection ends when the view does.
    connect(open, &QPushButton::clicked, this, [openUpdates = std::move(openUpdates)] {
        if (openUpdates)
            openUpdates();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(open);
}

} // namespace halvex
