/*
 * Shows a reporter's consent switch with its disclosure and a save warning. A click goes to the
 * reporter through choose(), and showState() then sets the box from the reporter, not from the
 * click. The same method runs on the reporter's changed signal and whenever the control is shown.
 */
#include "kit/ui/HalvexUsageReportingControl.h"

#include "kit/HalvexUsageReporting.h"
#include "kit/ui/SettingsStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

HalvexUsageReportingControl::HalvexUsageReportingControl(HalvexUsageReporting& reporting,
                                                         QWidget* parent)
    : QWidget(parent), reporting_(reporting) {
    // Without reporting no child is made: toggle_ and failure_ stay null and no signal is
    // connected, so showEvent must test toggle_ before it calls showState().
    if (!reporting_.isAvailable()) {
        hide();
        return;
    }
    toggle_ = new QCheckBox(tr("Share app usage statistics"));
    auto* disclosure = new QLabel(QString::fromStdString(reporting_.disclosure()));
    disclosure->setObjectName("usageDisclosure");
    disclosure->setWordWrap(true);
    ui::makeCaption(disclosure);
    ui::makeSecondary(disclosure);
    failure_ = new QLabel(tr("Reporting is stopped for this session. The setting could not be "
                             "saved."));
    failure_->setObjectName("usageSaveFailure");
    failure_->setWordWrap(true);
    ui::makeError(failure_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(toggle_);
    layout->addWidget(disclosure);
    layout->addWidget(failure_);
    connect(toggle_, &QCheckBox::clicked, this, &HalvexUsageReportingControl::choose);
    connect(&reporting_, &HalvexUsageReporting::changed, this,
            &HalvexUsageReportingControl::showState);
    showState();
}

void HalvexUsageReportingControl::showEvent(QShowEvent* event) {
    // The consent may have changed outside this control since it was last shown.
    if (toggle_)
        showState();
    QWidget::showEvent(event);
}

void HalvexUsageReportingControl::choose(bool enabled) {
    // If changed arrives during setEnabled, showState() still uses the old saveFailed_; the call
    // below shows the new result.
    saveFailed_ = !reporting_.setEnabled(enabled);
    showState();
}

void HalvexUsageReportingControl::showState() {
    toggle_->setChecked(reporting_.isEnabled());
    failure_->setVisible(saveFailed_);
}

} // namespace halvex
