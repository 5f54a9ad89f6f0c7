/*
 * Replaces QCheckBox's own state step with a call to toggle_, so the box looks different only
 * after setCheckState.
 */
#include "ui/permissions/ModeCheckBox.h"

namespace tervalane {

ModeCheckBox::ModeCheckBox(const QString& label, std::function<void()> toggle, QWidget* parent)
    : QCheckBox(parent), toggle_(std::move(toggle)) {
    setTristate(true);
    setAccessibleName(label);
    setToolTip(label);
}

void ModeCheckBox::nextCheckState() {
    if (isEnabled())
        toggle_();
}

} // namespace tervalane
