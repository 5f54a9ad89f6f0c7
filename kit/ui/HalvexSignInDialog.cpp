/*
 * Keeps a window-modal dialog in step with a HalvexWebAuthentication. Each signingInChanged
 * reaches follow(), which opens the dialog or ends it. Cancel and Escape arrive in reject(), which
 * cancels a pending sign-in and leaves the closing to follow().
 */
#include "kit/ui/HalvexSignInDialog.h"

#include "kit/HalvexWebAuthentication.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace halvex {

HalvexSignInDialog::HalvexSignInDialog(HalvexWebAuthentication& authentication, QWidget* parent)
    : QDialog(parent), authentication_(authentication) {
    setWindowTitle(tr("Sign In"));
    setWindowModality(Qt::WindowModal);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &HalvexSignInDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Continue in your browser…")));
    layout->addWidget(buttons);
    connect(&authentication_, &HalvexWebAuthentication::signingInChanged, this,
            &HalvexSignInDialog::follow);
    // A sign-in may already be pending when the dialog is made, and no signal would announce it
    // then.
    follow(authentication_.signingIn());
}

void HalvexSignInDialog::reject() {
    // Ending the sign-in closes the dialog through follow().
    if (authentication_.signingIn())
        authentication_.cancel();
    else
        QDialog::reject();
}

void HalvexSignInDialog::follow(bool signingIn) {
    if (signingIn)
        open();
    else
        done(QDialog::Rejected);
}

} // namespace halvex
