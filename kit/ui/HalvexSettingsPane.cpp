/*
 * Builds three groups of settings, for updates, news and privacy, with an error line beneath, and
 * fills them from the model. The constructor creates the widgets once; showModel() then writes the
 * snapshot and the error into them, so it must not run before the build methods and error_ are in
 * place. It runs at the end of construction, on the model's two change signals, on each show and
 * after a click on either check box. Clicks travel the other way, into the model's setters or the
 * checkForUpdates_ callback, so the model stays the one source of what is shown.
 */
#include "kit/ui/HalvexSettingsPane.h"

#include "kit/HalvexSettingsModel.h"
#include "kit/HalvexWebsiteDestination.h"
#include "kit/ui/HalvexUsageReportingControl.h"
#include "kit/ui/SettingsStyle.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace halvex {

using Provider = HalvexSettingsSnapshot::UpdateProvider;

namespace {

constexpr int statusLines = 3;

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QString lastCheckText(const std::optional<tervalane::Date>& date) {
    if (!date)
        return HalvexSettingsPane::tr("Never");
    // Seconds since the epoch become milliseconds, so 90 gives 90000, and the cast drops what is
    // left below a millisecond. The QDateTime made this way is in local time, so the user reads
    // the check in their own time zone.
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date->unixSeconds() * 1000.0));
    // The locale's short date and its time without seconds.
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + " " +
           locale.toString(time.time(), QLocale::ShortFormat);
}

// A row of widgets, the last of them taking the free width, then at least 8
// pixels and the button.
QWidget* buttonRow(std::initializer_list<QWidget*> leading, QPushButton* button, int spacing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // A negative spacing, such as the -1 of the App Store row, keeps the style's own distance
    // between the widgets.
    if (spacing >= 0)
        layout->setSpacing(spacing);
    // Comparing with the last pointer gives the stretch to that widget alone: for {spinner_,
    // status_} the spinner gets 0 and the status text 1. An empty list never reaches rbegin,
    // because the loop body does not run.
    for (QWidget* widget : leading)
        layout->addWidget(widget, widget == *std::rbegin(leading) ? 1 : 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

HalvexSettingsPane::HalvexSettingsPane(HalvexSettingsModel& model,
                                       HalvexSettingsConfiguration configuration,
                                       HalvexUsageReporting& usageReporting,
                                       std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent), model_(model), configuration_(std::move(configuration)),
      checkForUpdates_(std::move(checkForUpdates)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildUpdates());
    layout->addWidget(buildNews());
    layout->addWidget(buildPrivacy(usageReporting));
    error_ = new QLabel;
    error_->setObjectName("preferenceError");
    error_->setWordWrap(true);
    ui::makeError(error_);
    ui::makeSelectable(error_);
    layout->addWidget(error_);
    layout->addStretch(1);

    connect(&model_, &HalvexSettingsModel::snapshotChanged, this, &HalvexSettingsPane::showModel);
    connect(&model_, &HalvexSettingsModel::preferenceErrorChanged, this,
            &HalvexSettingsPane::showModel);
    // The signals report only later changes, so the state the model already holds has to be filled
    // in by hand.
    showModel();
}

QString HalvexSettingsPane::privacyPolicyAddress() {
    return fromStd(HalvexWebsiteDestination(HalvexWebsiteDestination::Case::privacyPolicy).url());
}

QGroupBox* HalvexSettingsPane::buildUpdates() {
    auto* group = new QGroupBox(tr("Software Updates"));
    updatesForm_ = new QFormLayout(group);
    version_ = new QLabel;
    ui::makeSelectable(version_);
    updatesForm_->addRow(tr("Installed version"), version_);

    automaticUpdates_ = new QCheckBox(tr("Automatically check for updates"));
    // Uses clicked because setChecked() does not emit it: showModel() can set the box without
    // writing back to the model. The showModel() call after the setter returns the box to the
    // snapshot's value, even if the setter changed nothing and no signal came.
    connect(automaticUpdates_, &QCheckBox::clicked, this, [this](bool enabled) {
        model_.setAutomaticUpdates(enabled);
        showModel();
    });
    updatesForm_->addRow(automaticUpdates_);

    lastCheck_ = new QLabel;
    ui::makeSecondary(lastCheck_);
    updatesForm_->addRow(tr("Last checked"), lastCheck_);

    spinner_ = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as the length of a check is not known.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    status_ = new QLabel;
    status_->setWordWrap(true);
    // Styled before the height is limited, because the limit is measured with the font the label
    // has at that moment: a line spacing of 14 pixels gives 42.
    ui::makeCaption(status_);
    ui::makeSecondary(status_);
    // At most three lines on screen; the tooltip holds the whole message.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * statusLines);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    checkNow_ = new QPushButton(tr("Check for Updates…"));
    // The callback is called without a test for emptiness, here and by the App Store button, so
    // the constructor needs a callable one.
    connect(checkNow_, &QPushButton::clicked, this, [this] { checkForUpdates_(); });
    statusRow_ = buttonRow({spinner_, status_}, checkNow_, 12);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    updatesForm_->addRow(statusRow_);

    auto* appStoreText = new QLabel(tr("Updates are managed by the App Store."));
    ui::makeSecondary(appStoreText);
    auto* openStore = new QPushButton(tr("Open App Store Updates"));
    // Runs the same callback as the check button; the provider in the snapshot decides which of
    // the two buttons is on screen.
    connect(openStore, &QPushButton::clicked, this, [this] { checkForUpdates_(); });
    appStoreRow_ = buttonRow({appStoreText}, openStore, -1);
    updatesForm_->addRow(appStoreRow_);

    externalRow_ = new QLabel(tr("Updates are managed by this edition’s provider."));
    ui::makeSecondary(externalRow_);
    externalRow_->setWordWrap(true);
    updatesForm_->addRow(externalRow_);
    return group;
}

QGroupBox* HalvexSettingsPane::buildNews() {
    news_ = new QGroupBox(tr("Halvex News"));
    auto* form = new QFormLayout(news_);
    // Made without text, because showModel() chooses the wording each time, with or without
    // recommendations.
    announcements_ = new QCheckBox;
    connect(announcements_, &QCheckBox::clicked, this, [this](bool enabled) {
        model_.setAnnouncements(enabled);
        showModel();
    });
    form->addRow(announcements_);
    return news_;
}

QGroupBox* HalvexSettingsPane::buildPrivacy(HalvexUsageReporting& usageReporting) {
    auto* group = new QGroupBox(tr("Privacy"));
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(new HalvexUsageReportingControl(usageReporting));
    // An empty summary leaves out both the disclosure button and its text. This is settled once,
    // while the pane is built.
    if (!configuration_.privacySummary.empty()) {
        auto* disclosure = new QToolButton;
        disclosure->setText(tr("Privacy Details"));
        disclosure->setCheckable(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(Qt::RightArrow);
        disclosure->setAutoRaise(true);
        disclosure->setStyleSheet("QToolButton { border: none; }");
        auto* summary = new QLabel(fromStd(configuration_.privacySummary));
        summary->setWordWrap(true);
        ui::makeCaption(summary);
        ui::makeSecondary(summary);
        ui::makeSelectable(summary);
        // Matches the button's initial state, unchecked with a right arrow; toggled fires only on
        // a change and would not hide the text at the start.
        summary->hide();
        connect(disclosure, &QToolButton::toggled, this, [disclosure, summary](bool open) {
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            summary->setVisible(open);
        });
        layout->addWidget(disclosure);
        layout->addWidget(summary);
    }
    // Address and title are escaped because the label reads them as rich text, where an "&" must
    // be written "&amp;". Both go into one arg() call, which fills the places in a single pass, so
    // a percent sequence inside the address is not taken for a placeholder.
    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(privacyPolicyAddress().toHtmlEscaped(), tr("Privacy Policy").toHtmlEscaped()));
    link->setObjectName("privacyPolicy");
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    layout->addWidget(link);
    return group;
}

// The configuration must ask for recommendations and the snapshot must permit them; if either says
// no, the texts speak of announcements only.
bool HalvexSettingsPane::speaksOfRecommendations() const {
    return configuration_.showsRecommendations && model_.snapshot().permitsRecommendations;
}

void HalvexSettingsPane::showEvent(QShowEvent* event) {
    // Refreshed first, so that the pane appears with current values; showModel() follows in case
    // the refresh emits no signal.
    model_.refresh();
    showModel();
    QWidget::showEvent(event);
}

void HalvexSettingsPane::showModel() {
    const HalvexSettingsSnapshot& snapshot = model_.snapshot();
    version_->setText(fromStd(snapshot.version));

    // The provider matches at most one of the three comparisons, so the sets of rows exclude each
    // other: for appStore, appStoreRow_ shows and the other four rows hide. The installed version
    // stays in every case. Hiding by row takes the label along, so "Last checked" is not left
    // standing alone.
    const bool halvex = snapshot.provider == Provider::halvex;
    updatesForm_->setRowVisible(automaticUpdates_, halvex);
    updatesForm_->setRowVisible(lastCheck_, halvex);
    updatesForm_->setRowVisible(statusRow_, halvex);
    updatesForm_->setRowVisible(appStoreRow_, snapshot.provider == Provider::appStore);
    updatesForm_->setRowVisible(externalRow_, snapshot.provider == Provider::external);

    automaticUpdates_->setChecked(snapshot.automaticUpdates);
    lastCheck_->setText(lastCheckText(snapshot.lastCheck));
    spinner_->setVisible(snapshot.checking);
    status_->setText(snapshot.checking ? tr("Checking for updates…")
                                       : fromStd(snapshot.updateMessage));
    // During a check the label says that one is running, while the tooltip keeps the snapshot's
    // own message.
    status_->setToolTip(fromStd(snapshot.updateMessage));
    checkNow_->setEnabled(!snapshot.checking);

    news_->setVisible(snapshot.showsAnnouncements);
    const bool recommendations = speaksOfRecommendations();
    announcements_->setText(recommendations ? tr("Show Halvex news and app recommendations")
                                            : tr("Show Halvex announcements"));
    // The empty string still has to be passed to fill %1; without recommendations the text then
    // reads "Choose whether to show Halvex announcements."
    announcements_->setToolTip(tr("Choose whether to show Halvex announcements%1.")
                                   .arg(recommendations ? tr(" and recommendations") : QString()));
    announcements_->setChecked(snapshot.announcementsEnabled);

    // When the model no longer holds an error, the old text is cleared and the label gives up its
    // space.
    const std::optional<std::string>& error = model_.preferenceError();
    error_->setText(error ? fromStd(*error) : QString());
    error_->setVisible(error.has_value());
}

} // namespace halvex
