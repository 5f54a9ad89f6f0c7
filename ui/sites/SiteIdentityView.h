#pragma once

#include "ui/sites/SiteIdentityModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;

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
    QStackedWidget* line_;
    QWidget* failed_;
    QWidget* oneKey_;
    QLabel* fingerprint_;
    QWidget* loading_;
    QWidget* needsReview_;
    QWidget* noKey_;
    QPointer<QMessageBox> alert_;
};

} // namespace tervalane
