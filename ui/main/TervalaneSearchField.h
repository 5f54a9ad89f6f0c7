#pragma once

#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <functional>

namespace tervalane {

// The filter field: a line edit with a clear button bound to a text value,
// a focus counter whose every change asks for the keyboard focus, and
// Escape clearing the filter.
class TervalaneSearchField final : public QLineEdit {
    Q_OBJECT

public:
    struct Inputs {
        QString placeholder;
        QString accessibilityName;
        QString text;
        std::int64_t focusRequest = 0;
    };

    explicit TervalaneSearchField(const Inputs& first, QWidget* parent = nullptr);

    // Each change the user makes (typing, the clear button, Escape) writes
    // the bound text through this.
    std::function<void(const QString&)> writeText;

    // The update pass from the owner's current values.
    void update(const Inputs& inputs);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void userEdited(const QString& text);

    // The last inputs; their focus request is the one already answered.
    Inputs view_;
    // While update() shows the bound text: not the user's change.
    bool showingBoundText_ = false;
};

} // namespace tervalane
