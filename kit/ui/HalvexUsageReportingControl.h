#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace halvex {

class HalvexUsageReporting;

// The consent switch for usage statistics on the shared reporter. It keeps
// one state of its own: whether saving the last choice failed. The online
// services replace this with their full control (its explanation and
// details) when they are built.
class HalvexUsageReportingControl : public QWidget {
    Q_OBJECT

public:
    explicit HalvexUsageReportingControl(HalvexUsageReporting& reporting,
                                         QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(bool enabled);
    void showStoredChoice();

    HalvexUsageReporting& reporting_;
    QCheckBox* toggle_;
    QLabel* failure_;
};

} // namespace halvex
