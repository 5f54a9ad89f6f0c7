#include "kit/ui/HalvexUsageReportingControl.h"

#include "kit/HalvexUsageReporting.h"
#include "kit/ui/SettingsStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

HalvexUsageReportingControl::HalvexUsageReportingControl(HalvexUsageReporting& reporting,
                                                         QWidget* parent)
    : QWidget(parent), reporting_(reporting),
      toggle_(new QCheckBox(tr("Share app usage statistics"))), failure_(new QLabel) {
    auto* explanation = new QLabel(tr("Helps Halvex improve the app with anonymous counts of the "
                                      "features you use."));
    explanation->setWordWrap(true);
    ui::makeCaption(explanation);
    ui::makeSecondary(explanation);
    failure_->setText(tr("Your choice could not be saved. Please try again."));
    ui::makeError(failure_);
    failure_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toggle_);
    layout->addWidget(explanation);
    layout->addWidget(failure_);
    connect(toggle_, &QCheckBox::clicked, this, &HalvexUsageReportingControl::choose);
    showStoredChoice();
}

void HalvexUsageReportingControl::showEvent(QShowEvent* event) {
    showStoredChoice();
    QWidget::showEvent(event);
}

void HalvexUsageReportingControl::choose(bool enabled) {
    failure_->setVisible(!reporting_.setSharingEnabled(enabled));
    showStoredChoice();
}

void HalvexUsageReportingControl::showStoredChoice() {
    toggle_->setChecked(reporting_.sharingEnabled());
}

} // namespace halvex
