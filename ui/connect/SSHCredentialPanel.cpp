#include "ui/connect/SSHCredentialPanel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tervalane {

namespace {

// Prompts and the server's name come from the server: never markup.
QLabel* wrappingLabel(const QString& text, int width, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    return label;
}

} // namespace

SSHCredentialPanel::SSHCredentialPanel(const std::string& server,
                                       const std::vector<SSHQuestion>& questions, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("signIn.panel");
    const QString title = "Sign In to " + QString::fromStdString(server);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    QLabel* heading = wrappingLabel(title, 412, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(
        wrappingLabel("The verified server requests the following information.", 412, this));

    auto* area = new QScrollArea(this);
    area->setObjectName("signIn.questions");
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setFixedWidth(412);
    auto* list = new QWidget(area);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (std::size_t index = 0; index < questions.size(); ++index) {
        const SSHQuestion& question = questions[index];
        const QString text = question.text.empty() ? "Response " + QString::number(index + 1)
                                                   : QString::fromStdString(question.text);
        column->addWidget(wrappingLabel(text, 392, list));
        auto* field = new QLineEdit(list);
        field->setFixedWidth(392);
        field->setAccessibleName(text);
        if (!question.echo) {
            field->setEchoMode(QLineEdit::Password);
            field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                       Qt::ImhNoPredictiveText);
        }
        field->installEventFilter(this);
        column->addWidget(field);
        fields_.push_back(field);
    }
    list->setFixedSize(396, std::max(list->sizeHint().height(), 44));
    area->setWidget(list);
    area->setFixedHeight(std::min(list->height(), 320));
    layout->addWidget(area);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("signIn.cancel");
    cancel->setAutoDefault(false);
    auto* signIn = new QPushButton("Sign In", this);
    signIn->setObjectName("signIn.signIn");
    signIn->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(signIn);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { choose(false); });
    connect(signIn, &QPushButton::clicked, this, [this] { choose(true); });

    // Each field to the next, the last to Cancel, Cancel to Sign In and
    // Sign In back to the first.
    QWidget* previous = nullptr;
    for (QLineEdit* field : fields_) {
        if (previous)
            setTabOrder(previous, field);
        previous = field;
    }
    if (previous)
        setTabOrder(previous, cancel);
    setTabOrder(cancel, signIn);
    if (!fields_.empty()) {
        setTabOrder(signIn, fields_.front());
        fields_.front()->setFocus();
    }
}

SSHAnswers SSHCredentialPanel::answers() {
    // Text an input method is still composing belongs to the answer.
    if (!composing_.empty())
        QGuiApplication::inputMethod()->commit();
    SSHAnswers answers;
    for (QLineEdit* field : fields_) {
        QByteArray bytes = field->text().toUtf8();
        answers.emplace_back(
            std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        bytes.fill('\0');
    }
    return answers;
}

void SSHCredentialPanel::clear() {
    if (!composing_.empty())
        QGuiApplication::inputMethod()->reset();
    composing_.clear();
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    for (QLineEdit* field : fields_)
        field->setText(QString());
    didChoose = nullptr;
}

void SSHCredentialPanel::reject() {
    choose(false);
}

void SSHCredentialPanel::choose(bool accepted) {
    if (didChoose)
        didChoose(accepted);
}

bool SSHCredentialPanel::eventFilter(QObject* watched, QEvent* event) {
    const auto field = std::find(fields_.begin(), fields_.end(), watched);
    if (field == fields_.end())
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::InputMethod) {
        const bool composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        std::erase(composing_, *field);
        if (composing)
            composing_.push_back(*field);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // While an input method composes, Return, Tab and Escape are its own: they
    // neither choose nor move the focus.
    if (std::find(composing_.begin(), composing_.end(), *field) != composing_.end())
        return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
               key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
               key->key() == Qt::Key_Escape;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(true);
        return true;
    case Qt::Key_Escape:
        choose(false);
        return true;
    case Qt::Key_Tab:
        if (key->modifiers() & Qt::ShiftModifier)
            break;
        if (field + 1 == fields_.end())
            return false;
        (*(field + 1))->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Backtab:
        break;
    default:
        return false;
    }
    if (field == fields_.begin())
        return false;
    (*(field - 1))->setFocus(Qt::BacktabFocusReason);
    return true;
}

} // namespace tervalane
