#pragma once

#include <QDialog>

namespace halvex {

class HalvexWebAuthentication;

// Stands for the sign-in window while the page is open in the browser: shown
// window-modal over its parent whenever a sign-in is pending, gone when it
// ends; Cancel (or Escape) ends the sign-in.
class HalvexSignInDialog : public QDialog {
    Q_OBJECT

public:
    HalvexSignInDialog(HalvexWebAuthentication& authentication, QWidget* parent);

    void reject() override;

private:
    void follow(bool signingIn);

    HalvexWebAuthentication& authentication_;
};

} // namespace halvex
