#pragma once

#include "workspace/EditorPicker.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QListWidget;

namespace tervalane {

// The application picker: a window-modal list of the installed applications
// that can open a file, searchable, those registered for the file's MIME
// type first. The list is read on the editor-access thread.
class EditorPickerDialog final : public QDialog, public EditorPicker {
    Q_OBJECT

public:
    // Shows the picker on window, or nothing (and the completion never runs)
    // when window is missing or hidden, or a modal dialog is up.
    static EditorPickerDialog* present(QWidget* window, const QString& title,
                                       const QString& message, const QString& mimeType,
                                       Completion completion);

    void cancel() override { reject(); }

private:
    EditorPickerDialog(QWidget* window, const QString& title, const QString& message,
                       QString mimeType, Completion completion);
    void fill(const std::vector<platform::DesktopApplication>& applications);
    void filter();
    void finish(std::optional<Result> result);

    QString mimeType_;
    Completion completion_;
    QLineEdit* search_;
    QListWidget* list_;
    QPointer<QWidget> window_;
};

} // namespace tervalane
