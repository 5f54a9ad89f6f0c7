#pragma once

#include "ui/sites/SavedSiteEditor.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tervalane {

// The site editor sheet drawn from its model: a window-modal dialog opened
// with open(). While the site is being saved it cannot be closed.
class SavedSiteEditorDialog final : public QDialog {
    Q_OBJECT

public:
    SavedSiteEditorDialog(SavedSiteEditor& model, QWidget* parent);
    ~SavedSiteEditorDialog() override;

    SavedSiteEditor& model() const { return model_; }

    // Escape and "Cancel"; refused while saving.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* addField(const QString& label, const char* objectName, SavedSiteEditor::Field field);
    QComboBox* addPicker(const QString& label, const char* objectName);
    void refresh();
    void showAlert();

    SavedSiteEditor& model_;
    QLabel* title_;
    QWidget* form_;
    QFormLayout* rows_;
    QLineEdit* name_ = nullptr;
    QComboBox* protocol_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QComboBox* authentication_ = nullptr;
    QComboBox* encoding_ = nullptr;
    QComboBox* dataConnection_ = nullptr;
    QComboBox* method_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* startingFolder_ = nullptr;
    QLabel* help_;
    QProgressBar* activity_;
    QPushButton* cancel_;
    QPushButton* save_;
    QPointer<QMessageBox> alert_;
    // The focus last asked for by the model, once carried out.
    std::optional<SavedSiteEditor::Field> appliedFocus_;
    bool applying_ = false;
};

} // namespace tervalane
