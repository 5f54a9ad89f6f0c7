#include "ui/main/TervalaneSearchField.h"

#include <QKeyEvent>

namespace tervalane {

TervalaneSearchField::TervalaneSearchField(const Inputs& first, QWidget* parent)
    : QLineEdit(parent), view_(first) {
    setClearButtonEnabled(true);
    setPlaceholderText(first.placeholder);
    setAccessibleName(first.accessibilityName);
    setText(first.text);
    // textEdited: the user's changes only, the clear button's among them,
    // not the ones update() makes.
    connect(this, &QLineEdit::textEdited, this, &TervalaneSearchField::userEdited);
}

void TervalaneSearchField::update(const Inputs& inputs) {
    const std::int64_t answered = view_.focusRequest;
    view_ = inputs;
    setPlaceholderText(inputs.placeholder);
    setAccessibleName(inputs.accessibilityName);
    // An equal text is left alone so the cursor and typing are undisturbed.
    if (text() != inputs.text)
        setText(inputs.text);
    // A request seen while disabled is used up all the same.
    if (inputs.focusRequest != answered && isEnabled() && window())
        setFocus(Qt::OtherFocusReason);
}

void TervalaneSearchField::userEdited(const QString& text) {
    if (!isEnabled())
        return;
    if (textChanged && view_.text != text) {
        view_.text = text;
        textChanged(text);
    }
}

void TervalaneSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isEnabled()) {
        clear();
        userEdited(QString());
        clearFocus();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace tervalane
