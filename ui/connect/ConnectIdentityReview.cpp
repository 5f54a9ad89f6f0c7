/*
 * Builds the host key review dialog and carries its answer back to the connect model. The
 * constructor picks one of two layouts by whether the presented key comes with an expected one: a
 * mismatch gets an explanation and ways out, a key with nothing to compare against gets the two
 * trust buttons. Every exit closes the dialog and clears the presented key from the model, though
 * reject does so only while it is still this one; trust alone submits the attempt. The model is
 * held by reference and has to outlive the dialog.
 */
#include "ui/connect/ConnectIdentityReview.h"

#include "ui/connect/ConnectSheetModel.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tervalane {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Outside text shown as it is, selectable and in a fixed-width face.
QLabel* fingerprintLabel(const SSHHostKey& key, const char* name, QWidget* parent) {
    auto* label = new QLabel(text(key.displayFingerprint()), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setWordWrap(true);
    return label;
}

QLabel* plainLabel(const QString& value, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(value, parent);
    // Titles and host names pass through here, and Qt's automatic format detection could render
    // markup in them as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

ConnectIdentityReview::ConnectIdentityReview(ConnectSheetModel& model, PresentedKey key,
                                             std::function<void()> openTrustedServers,
                                             QWidget* parent)
    : QDialog(parent), model_(model), key_(std::move(key)),
      openTrustedServers_(std::move(openTrustedServers)) {
    setObjectName("connect.identityReview");
    setWindowTitle(text(key_.title()));
    // Blocks the sheet and the windows above it in the parent chain, not the whole application.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    auto* shield = new QLabel(this);
    // An expected key means a mismatch, hence the warning shield. The style's message box icon
    // steps in where the icon theme has none.
    const QIcon icon =
        key_.expected
            ? QIcon::fromTheme("security-low", style()->standardIcon(QStyle::SP_MessageBoxWarning))
            : QIcon::fromTheme("security-high",
                               style()->standardIcon(QStyle::SP_MessageBoxInformation));
    shield->setPixmap(icon.pixmap(42, 42));
    header->addWidget(shield, 0, Qt::AlignTop);
    auto* heading = new QVBoxLayout;
    auto* title = plainLabel(text(key_.title()), this);
    QFont titleFont = title->font();
    // Scales from the label's own font, so a 10 point default gives a 14 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    heading->addWidget(title);
    if (!key_.expected)
        heading->addWidget(plainLabel("Tervalane received this public key from the server. "
                                      "Verify its identity before signing in.",
                                      this));
    // Reads like "SFTP · files.example.com:22 · SSH" when the key names no algorithm.
    heading->addWidget(plainLabel(text("SFTP · " + key_.endpoint.host() + ":" +
                                       std::to_string(key_.endpoint.port()) + " · " +
                                       key_.key.algorithm().value_or("SSH")),
                                  this, true));
    header->addLayout(heading, 1);
    layout->addLayout(header);

    auto* group = new QGroupBox("Server Fingerprint", this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(fingerprintLabel(key_.key, "connect.review.fingerprint", group));
    layout->addWidget(group);

    // Two kinds of mismatch share this branch: with remembered set the expected key comes from
    // saved trust, otherwise from a fingerprint the user entered. The wording differs because the
    // remedy does.
    if (key_.expected) {
        layout->addWidget(plainLabel(
            key_.remembered ? "Previously trusted fingerprint" : "Expected fingerprint", this));
        layout->addWidget(fingerprintLabel(*key_.expected, "connect.review.expected", this));
        layout->addWidget(plainLabel(
            key_.remembered ? "Sign-in was blocked. Confirm the new fingerprint with the server "
                              "administrator before changing your saved trust."
                            : "Sign-in was blocked. Check the address and the fingerprint you "
                              "entered before trying again.",
            this));
    } else {
        layout->addWidget(
            plainLabel("Compare the fingerprint with a trusted copy when available.", this));
        // Shown only if the user asked to keep the password, since Trust Once is at odds with that
        // wish.
        if (model_.remember())
            layout->addWidget(plainLabel(
                "Saving the password in the keyring requires remembering this server key.", this,
                true));
    }

    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton("Copy Fingerprint", this);
    copy->setObjectName("connect.review.copy");
    // Copies the same display form the label shows, so the two can be compared character by
    // character.
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(text(key_.key.displayFingerprint())); });
    buttons->addWidget(copy);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("connect.review.cancel");
    // Goes through the overridden reject, which QDialog also calls for Escape, so both ways out
    // clear the model.
    connect(cancel, &QPushButton::clicked, this, &ConnectIdentityReview::reject);
    buttons->addWidget(cancel);
    // The trusted list only helps where a saved key caused the block. Testing the callback here
    // also means reviewTrustedServers is never offered with an empty function to call.
    if (key_.expected && key_.remembered && openTrustedServers_) {
        auto* review = new QPushButton("Review Trusted Servers…", this);
        review->setObjectName("connect.review.trustedServers");
        connect(review, &QPushButton::clicked, this, &ConnectIdentityReview::reviewTrustedServers);
        buttons->addWidget(review);
    }
    // A mismatch gets no button that accepts the key.
    if (!key_.expected) {
        auto* once = new QPushButton("Trust Once", this);
        once->setObjectName("connect.review.trustOnce");
        connect(once, &QPushButton::clicked, this, [this] { trust(false); });
        buttons->addWidget(once);
        auto* remember = new QPushButton("Trust and Remember", this);
        remember->setObjectName("connect.review.trustAndRemember");
        connect(remember, &QPushButton::clicked, this, [this] { trust(true); });
        buttons->addWidget(remember);
    }
    // No default button: Return never trusts a key by accident.
    for (auto* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    layout->addLayout(buttons);
}

void ConnectIdentityReview::reject() {
    // If the model has already withdrawn this key or put up another, closing the dialog must not
    // erase that newer state.
    if (model_.presented() == key_) {
        model_.setPresented(std::nullopt);
        model_.workspace().setReviewingSSHHost(std::nullopt);
    }
    QDialog::reject();
}

void ConnectIdentityReview::trust(bool remember) {
    // The key is copied and withdrawn first, and submit comes last: if the attempt put up another
    // key at once, clearing afterwards would wipe it.
    const PresentedKey approval = key_;
    model_.setPresented(std::nullopt);
    QDialog::accept();
    model_.submit(approval, remember);
}

void ConnectIdentityReview::reviewTrustedServers() {
    WorkspaceModel& workspace = model_.workspace();
    // Selected before the callback at the end runs, so the window it opens can start on this
    // server.
    workspace.root().setSelectedTrustedSSHHost(key_.endpoint);
    model_.setPresented(std::nullopt);
    workspace.setReviewingSSHHost(std::nullopt);
    QDialog::accept();
    // Unlike reject, this gives up the connect sheet as well as the review.
    model_.cancelAndClose();
    openTrustedServers_();
}

} // namespace tervalane
