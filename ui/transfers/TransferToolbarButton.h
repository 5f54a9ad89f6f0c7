#pragma once

#include "ui/transfers/TransferButtonValues.h"

#include <QTimer>
#include <QToolButton>

namespace tervalane {

class TransferPopover;
class WorkspaceModel;

// The transfers item of a workspace window's toolbar: its icon sums up the
// queue (progress while something runs or prepares, then review, pause,
// idle), its description and tool tip say the summary, and a click toggles
// the workspace's showTransfers, which shows the popover under it.
class TransferToolbarButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr int iconSide = 22;

    explicit TransferToolbarButton(WorkspaceModel& model, QWidget* parent = nullptr);

    const TransferButtonValues& values() const { return values_; }
    TransferPopover& popover() const { return *popover_; }
    // The spinner turns only while the button is shown and the fraction unknown.
    bool spinning() const { return spin_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void paintIcon();
    void followSpinner();
    void followShowTransfers();

    WorkspaceModel& model_;
    TransferButtonValues values_;
    TransferPopover* popover_;
    QTimer spin_;
    int spinStep_ = 0;
};

} // namespace tervalane
