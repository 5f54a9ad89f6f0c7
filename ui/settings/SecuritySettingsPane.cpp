/*
 * Lays out the Security pane and keeps its clear button in step with the list of recent
 * connections. The pane clears nothing itself: a click only emits clearRequested(), and whoever
 * does the work reports its start and end through setClearing(). Both that call and the model's
 * recentConnectionsChanged lead to showState(), which works out the button and the indicator
 * afresh.
 */
#include "ui/settings/SecuritySettingsPane.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace tervalane {

namespace {

// An empty callback gives a disabled button with no connection. A present one is owned by the
// connection and goes away with the button.
QPushButton* opening(const QString& text, const char* name, std::function<void()> open) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to be read before the callback is moved into the connection below, which may leave it
    // empty.
    button->setEnabled(bool(open));
    if (open)
        QObject::connect(button, &QPushButton::clicked, button, std::move(open));
    return button;
}

} // namespace

SecuritySettingsPane::SecuritySettingsPane(WorkspaceModel& model, Openers openers, QWidget* parent)
    : SettingsForm(parent), model_(model) {
    QFormLayout* trust = addSection(
        QStringLiteral("Server Trust"),
        QStringLiteral("Review the SSH server keys you have trusted for SFTP connections."));
    trust->addRow(opening(QStringLiteral("Manage Trusted Servers…"), "trusted-servers",
                          std::move(openers.trustedServers)));

    QFormLayout* history = addSection(
        QStringLiteral("Connection History"),
        QStringLiteral("Clearing recent connections keeps your saved sites and trusted server "
                       "keys."));
    history->addRow(opening(QStringLiteral("Connection Log"), "log", std::move(openers.log)));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    clear_ = new QPushButton(QStringLiteral("Clear Recent Connections…"), row);
    clear_->setObjectName(QStringLiteral("clear-recents"));
    progress_ = new QProgressBar(row);
    progress_->setObjectName(QStringLiteral("clearing"));
    // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 10);
    line->addWidget(clear_, 0, Qt::AlignVCenter);
    line->addWidget(progress_, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the button and the indicator stay together at the left.
    line->addStretch(1);
    history->addRow(row);

    connect(clear_, &QPushButton::clicked, this, &SecuritySettingsPane::clearRequested);
    connect(&model_, &WorkspaceModel::recentConnectionsChanged, this,
            &SecuritySettingsPane::showState);
    // Sets the first state; without it the indicator would show and the button would be on even
    // with no recent connections.
    showState();
}

void SecuritySettingsPane::setClearing(bool clearing) {
    clearing_ = clearing;
    showState();
}

void SecuritySettingsPane::showState() {
    // Both conditions count: with three connections the button is off during a clear, and it stays
    // off afterwards if the list has become empty.
    clear_->setEnabled(!model_.recentConnections().empty() && !clearing_);
    progress_->setVisible(clearing_);
}

} // namespace tervalane
