#pragma once

#include "ui/sites/SiteIdentityModel.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace tervalane {

// The "SFTP Server Identity" section of a saved SFTP site's details, drawn
// from its model; it reloads the trusted servers each time it is shown.
class SiteIdentityView final : public QWidget {
    Q_OBJECT

public:
    SiteIdentityView(SiteIdentityModel& model, QWidget* parent = nullptr);
    ~SiteIdentityView() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showAlert();

    SiteIdentityModel& model_;
    void showLine(QWidget* shown);

    // The state lines, one shown at a time; hidden ones take no room.
    std::vector<QWidget*> lines_;
    QWidget* failed_;
    QWidget* oneKey_;
    QLabel* fingerprint_;
    QWidget* loading_;
    QWidget* needsReview_;
    QWidget* noKey_;
    QPointer<QMessageBox> alert_;
};

} // namespace tervalane
