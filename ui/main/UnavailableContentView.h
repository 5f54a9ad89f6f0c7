#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tervalane {

// An empty state: a symbol, a title, one sentence and at most one button.
class UnavailableContentView final : public QWidget {
    Q_OBJECT

public:
    UnavailableContentView(const QString& title, const QString& symbol, const QString& description,
                           const QString& buttonTitle = {}, QWidget* parent = nullptr);

    // Null without a button.
    QPushButton* button() const { return button_; }
    QLabel* titleLabel() const { return title_; }
    void setDescription(const QString& description);

private:
    QLabel* title_;
    QLabel* description_;
    QPushButton* button_ = nullptr;
};

} // namespace tervalane
