/*
 * Brackets the choice of a private key file: beginKeyChoice registers the picker and snapshots the
 * attempt, host and port, and finishKeyChoice accepts a path only while all of them still match.
 */
#include "platform/qt/EventLoop.h"
#include "ui/connect/ConnectSheetModel.h"

namespace tervalane {

std::optional<ConnectSheetModel::KeyChoice> ConnectSheetModel::beginKeyChoice(QObject* picker) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (busy_ || !needsPrivateKey() || keyPicker_)
        return std::nullopt;
    KeyChoice choice{picker, attempt_, host_, port_};
    setKeyPicker(picker);
    return choice;
}

void ConnectSheetModel::finishKeyChoice(const KeyChoice& choice, std::optional<std::string> path) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A chooser the sheet already let go of (cancelled, replaced) decides nothing.
    if (!keyPicker_ || keyPicker_ != choice.picker)
        return;
    // Released before the path is examined, so dismissing the chooser also re-enables the form.
    setKeyPicker(nullptr);
    if (!path)
        return;
    if (choice.attempt != attempt_ || busy_ || !needsPrivateKey() || choice.host != host_ ||
        choice.port != port_)
        return;
    setKeyFile(std::make_shared<SSHKeyFile>(std::move(*path)));
    clearPassword();
    setFocusedInput(ConnectInput::password);
}

} // namespace tervalane
