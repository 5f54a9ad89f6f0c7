#pragma once

#include "ui/transfers/TransferListView.h"
#include "ui/transfers/TransferPopoverPresenter.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

namespace tervalane {

class WorkspaceModel;

// The transfers popover: title and queue summary with the queue's pause
// button and "Transfer actions" menu, the offline notice, the
// filter, the preparing indicator and the list of every transfer or an
// empty state, 390 points wide. A window of its own under the toolbar
// button; it shows while the workspace's showTransfers is set and clears it
// however it closes.
class TransferPopover final : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 390;

    explicit TransferPopover(WorkspaceModel& model, QWidget* parent = nullptr);

    TransferPopoverPresenter& presenter() { return presenter_; }
    TransferListView& list() const { return *list_; }
    QAbstractButton* filterButton(TransferFilter filter) const;
    QToolButton& pauseButton() const { return *pause_; }
    // The "Transfer actions" menu, its items made again each time it opens.
    QMenu& queueMenu() const { return *queueMenu_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void fillQueueMenu();

    WorkspaceModel& model_;
    TransferPopoverPresenter presenter_;
    QLabel* summary_;
    QToolButton* pause_;
    QMenu* queueMenu_;
    QWidget* offline_;
    QButtonGroup* filters_;
    QWidget* preparing_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
    TransferListView* list_;
    // The row current and the scroll position across a reset.
    std::optional<Uuid> currentBeforeReset_;
    int scrollBeforeReset_ = 0;
};

} // namespace tervalane
