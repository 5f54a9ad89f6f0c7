#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace halvex {

class HalvexUsageReporting;

// The consent switch for usage statistics, with the disclosure of what a
// report holds and, after a failed save, the warning. All state and rules
// live in the reporter; the control keeps one thing of its own: whether its
// last change could not be saved, so a new control starts without the
// warning. Shows nothing in a channel without reporting.
class HalvexUsageReportingControl : public QWidget {
    Q_OBJECT

public:
    explicit HalvexUsageReportingControl(HalvexUsageReporting& reporting,
                                         QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(bool enabled);
    void showState();

    HalvexUsageReporting& reporting_;
    bool saveFailed_ = false;
    QCheckBox* toggle_ = nullptr;
    QLabel* failure_ = nullptr;
};

} // namespace halvex
