#pragma once

#include <QDialog>
#include <QSet>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tervalane {

// The Add Editor Rule sheet: checks the typed extension and hands the
// normalized one to choose; the pane closes it and opens the picker. The text
// lives in the pane, so it survives closing and reopening.
class EditorExtensionSheet final : public QDialog {
    Q_OBJECT

public:
    EditorExtensionSheet(QWidget* window, QString& fileExtension, QSet<QString> existing,
                         std::function<void(const QString&)> choose);

private:
    void continueChoice();

    QString& fileExtension_;
    QSet<QString> existing_;
    std::function<void(const QString&)> choose_;
    QLineEdit* field_;
    QLabel* hint_;
    QPushButton* chooseButton_;
};

} // namespace tervalane
