#pragma once

#include "ui/transfers/TransferPopoverPresenter.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListView;
class QProgressBar;

namespace tervalane {

class WorkspaceModel;

// The transfers popover: title and queue summary, the offline notice, the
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
    QListView& list() const { return *list_; }
    QAbstractButton* filterButton(TransferFilter filter) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    WorkspaceModel& model_;
    TransferPopoverPresenter presenter_;
    QLabel* summary_;
    QWidget* offline_;
    QButtonGroup* filters_;
    QWidget* preparing_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
    QListView* list_;
    // The row current and the scroll position across a reset.
    std::optional<Uuid> currentBeforeReset_;
    int scrollBeforeReset_ = 0;
};

} // namespace tervalane
