/*
 * Builds one group box with a caption and a button, pinned to the top of the pane, and passes each
 * click to the function given at construction.
 */
#include "kit/ui/HalvexDebugSettingsPane.h"

#include "kit/ui/SettingsStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace halvex {

HalvexDebugSettingsPane::HalvexDebugSettingsPane(std::function<void()> showLog, QWidget* parent)
    : QWidget(parent) {
    auto* group = new QGroupBox(tr("Diagnostics"));
    auto* row = new QHBoxLayout(group);
    auto* text = new QLabel(tr("View this app’s local diagnostic log."));
    ui::makeSecondary(text);
    auto* button = new QPushButton(tr("Show Debug Log…"));
    // The button's connection keeps its own copy of showLog and calls it unchecked, so showLog
    // must not be empty.
    connect(button, &QPushButton::clicked, this, [showLog = std::move(showLog)] { showLog(); });
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
}

} // namespace halvex
