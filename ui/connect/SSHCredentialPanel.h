#pragma once

#include "transport/SSHCredentials.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace tervalane {

// The questions of one keyboard-interactive round and the fields for their
// answers. It only reports the button chosen; whoever shows it reads the
// answers, clears it and closes it.
class SSHCredentialPanel final : public QDialog {
    Q_OBJECT

public:
    SSHCredentialPanel(const std::string& server, const std::vector<SSHQuestion>& questions,
                       QWidget* parent);

    // True for Sign In, false for Cancel; nothing once cleared.
    std::function<void(bool)> didChoose;

    // One per question, in order, with text still being composed committed.
    SSHAnswers answers();
    // Empties every field, takes the focus away and forgets didChoose.
    void clear();

    // Escape outside a field: Cancel. The panel stays until it is closed.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(bool accepted);

    std::vector<QLineEdit*> fields_;
    // The fields whose input method is composing text now.
    std::vector<QLineEdit*> composing_;
};

} // namespace tervalane
