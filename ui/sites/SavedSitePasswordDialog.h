#pragma once

#include "ui/sites/SavedSitePasswordEditor.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace tervalane {

// The saved-password sheet drawn from its model: a window-modal dialog
// opened with open(). The fields are emptied whenever it is hidden.
class SavedSitePasswordDialog final : public QDialog {
    Q_OBJECT

public:
    SavedSitePasswordDialog(SavedSitePasswordEditor& model, QWidget* parent);
    ~SavedSitePasswordDialog() override;

    // Escape and "Cancel"; refused while saving.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void showAlert();

    SavedSitePasswordEditor& model_;
    QLabel* title_;
    QStackedWidget* content_;
    QWidget* checking_;
    QWidget* ready_;
    QWidget* failed_;
    QLabel* missing_;
    QWidget* fields_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
    QLabel* mismatch_;
    QProgressBar* activity_;
    QPushButton* cancel_;
    QPushButton* save_;
    QPointer<QMessageBox> alert_;
    std::optional<SavedSitePasswordEditor::Field> appliedFocus_;
};

} // namespace tervalane
