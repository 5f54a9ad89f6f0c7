#pragma once

#include "ui/connect/ConnectFormRows.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

class QGridLayout;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;

namespace tervalane {

class ConnectIdentityReview;
class ConnectSheetModel;

// The connect sheet drawn from its model: a window-modal dialog over the
// workspace window, opened with open(). It keeps no state of its own; every
// change of the model redraws it and every control writes the model.
class ConnectDialog final : public QDialog {
    Q_OBJECT

public:
    ConnectDialog(ConnectSheetModel& model, QWidget* parent);
    ~ConnectDialog() override;

    ConnectSheetModel& model() const { return model_; }

    // Escape: the same as "Cancel".
    void reject() override;
    // Opens the one key chooser of the sheet, when the sheet wants a key.
    void choosePrivateKey();
    // How "Review Trusted Servers…" of a changed server identity opens the
    // trusted-servers window, which the application provides.
    void setTrustedServersOpener(std::function<void()> opener);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* buildControl(const ConnectFormRow& row, QWidget* parent);
    void connectControl(const ConnectFormRow& row, QWidget* control);
    void refresh();
    void apply(const ConnectFormRow& row);
    void applyFieldText(const ConnectFormRow& row, QWidget* control);
    void fitFormArea();
    void moveFocus();
    void trackFocus(QWidget* now);
    void showFailureAlert();
    void showIdentityReview();
    void pasteURL();

    ConnectSheetModel& model_;
    QScrollArea* formArea_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* advancedContent_ = nullptr;
    QProgressBar* activity_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    // The controls and their labels by object name, made once.
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, QLabel*> labels_;
    QPointer<QMessageBox> alert_;
    QPointer<ConnectIdentityReview> review_;
    std::function<void()> openTrustedServers_;
    // Set while the model's values are pushed into the controls, whose
    // change signals are then not the user's.
    bool applying_ = false;
};

} // namespace tervalane
