#include "ui/main/TervalaneSearchField.h"

#include <QKeyEvent>

namespace tervalane {

TervalaneSearchField::TervalaneSearchField(const Inputs& first, QWidget* parent)
    : QLineEdit(parent), view_(first) {
    setClearButtonEnabled(true);
    setPlaceholderText(first.placeholder);
    setAccessibleName(first.accessibilityName);
    setText(first.text);
    // Every change of the text, the clear button's too; update() marks its own.
    connect(this, &QLineEdit::textChanged, this, &TervalaneSearchField::userEdited);
}

void TervalaneSearchField::update(const Inputs& inputs) {
    const std::int64_t answered = view_.focusRequest;
    view_ = inputs;
    setPlaceholderText(inputs.placeholder);
    setAccessibleName(inputs.accessibilityName);
    // An equal text is left alone so the cursor and typing are undisturbed.
    if (text() != inputs.text) {
        showingBoundText_ = true;
        setText(inputs.text);
        showingBoundText_ = false;
    }
    // A request seen while disabled is used up all the same.
    if (inputs.focusRequest != answered && isEnabled() && window())
        setFocus(Qt::OtherFocusReason);
}

void TervalaneSearchField::userEdited(const QString& text) {
    if (showingBoundText_ || !isEnabled())
        return;
    if (writeText && view_.text != text) {
        view_.text = text;
        writeText(text);
    }
}

void TervalaneSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isEnabled()) {
        clear();
        clearFocus();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace tervalane
