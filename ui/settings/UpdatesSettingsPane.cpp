/*
 * Decides once, while the page is being built, whether it shows the kit's own settings pane or a
 * plain form of buttons. Both forms act through the same menu actions object, which belongs to the
 * service.
 */
#include "ui/settings/UpdatesSettingsPane.h"

#include "kit/ui/HalvexService.h"
#include "kit/ui/HalvexSettingsPane.h"
#include "ui/settings/SettingsForm.h"

#include <QFormLayout>
#include <QPushButton>

namespace tervalane {

namespace {

bool showsKitPane(const halvex::HalvexService& service) {
    // The channel is compared exactly, in lower case. A "beta" channel therefore gets the plain
    // buttons unless the retail services are enabled.
    const std::string& channel = service.actions().product().distributionChannel;
    return service.retailEnabled() || channel == "appstore" || channel == "setapp";
}

void addAction(QFormLayout* rows, const QString& text, std::function<void()> act) {
    auto* button = new QPushButton(text);
    // Keeps the button at its natural size, so it does not stretch over the whole row.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(button, &QPushButton::clicked, button, std::move(act));
    rows->addRow(button);
}

} // namespace

QWidget* updatesSettingsPane(halvex::HalvexService& service) {
    // The handlers below capture this reference and not a copy, so the service's actions must stay
    // alive for as long as the page can be clicked.
    halvex::HalvexMenuActions& actions = service.actions();
    if (showsKitPane(service)) {
        return new halvex::HalvexSettingsPane(
            actions.settingsPresentationModel(),
            {.privacySummary = "Passwords are saved in the keyring only when you choose to "
                               "remember them. Transfer contents stay between your computer and "
                               "your server.",
             .showsRecommendations = false},
            actions.usageReporting(), [&actions] { actions.checkForUpdates(); });
    }
    auto* pane = new SettingsForm;
    QFormLayout* rows = pane->addSection(QStringLiteral("Halvex Software"));
    addAction(rows, QStringLiteral("Check for Updates…"),
              [&actions] { actions.checkForUpdates(); });
    addAction(rows, QStringLiteral("Release Notes"), [&actions] { actions.showReleaseNotes(); });
    addAction(rows, QStringLiteral("Contact Support"), [&actions] { actions.showSupport(); });
    addAction(rows, QStringLiteral("Privacy Policy"), [&actions] {
        actions.showWebsite(halvex::HalvexWebsiteDestination(
            halvex::HalvexWebsiteDestination::Case::privacyPolicy));
    });
    return pane;
}

} // namespace tervalane
