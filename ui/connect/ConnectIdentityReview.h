#pragma once

#include "ui/connect/PresentedKey.h"

#include <QDialog>
#include <functional>

namespace tervalane {

class ConnectSheetModel;

// The review of a server's host key over the connect sheet: the key the
// server presents and, when sign-in was blocked, the one expected. Only a key
// that blocked nothing can be trusted; Escape is Cancel.
class ConnectIdentityReview final : public QDialog {
    Q_OBJECT

public:
    // openTrustedServers opens the trusted-servers window; none hides
    // "Review Trusted Servers…".
    ConnectIdentityReview(ConnectSheetModel& model, PresentedKey key,
                          std::function<void()> openTrustedServers, QWidget* parent);

    const PresentedKey& key() const { return key_; }

    void reject() override;

private:
    // The review closes and the sheet's attempt goes on with the key.
    void trust(bool remember);
    void reviewTrustedServers();

    ConnectSheetModel& model_;
    const PresentedKey key_;
    std::function<void()> openTrustedServers_;
};

} // namespace tervalane
