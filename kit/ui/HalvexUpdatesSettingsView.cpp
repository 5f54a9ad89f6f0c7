/*
 * Shows the state of the update checks and the news switch, and passes the user's changes to two
 * services. Each handler calls its service first and then refresh(), which reads everything back,
 * so the controls show what the services hold rather than what was clicked. The view listens to
 * neither service, so a check that ends later shows only when refresh() is called again.
 */
#include "kit/ui/HalvexUpdatesSettingsView.h"

#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexUpdateService.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace halvex {

namespace {

QLabel* wrappingLabel() {
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSize(13);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

HalvexUpdatesSettingsView::HalvexUpdatesSettingsView(
    std::shared_ptr<HalvexUpdateService> service,
    std::shared_ptr<HalvexAnnouncementService> announcements, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), announcements_(std::move(announcements)),
      status_(wrappingLabel()), date_(wrappingLabel()), progress_(new QProgressBar) {
    // An empty range turns the bar into a busy indicator, which moves without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    enabled_ = new QCheckBox(tr("Automatically check for updates"));
    // setChecked does not emit clicked, unlike toggled, so refresh() cannot set off this handler
    // again.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
        service_->setAutomaticChecksEnabled(on);
        refresh();
    });
    check_ = new QPushButton(tr("Check Now"));
    connect(check_, &QPushButton::clicked, this, [this] {
        service_->check(true);
        refresh();
    });
    news_ = new QCheckBox(tr("Show Halvex news"));
    connect(news_, &QCheckBox::clicked, this, [this](bool on) {
        announcements_->setChecksEnabled(on);
        refresh();
    });
    auto* layout = new QVBoxLayout(this);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{enabled_, check_, progress_, status_, date_, news_})
        layout->addWidget(widget);
    refresh();
}

void HalvexUpdatesSettingsView::refresh() {
    const bool checking = service_->checking();
    enabled_->setChecked(service_->automaticChecksEnabled());
    // The stored key means the opposite of the box: true unticks it, and a missing value counts as
    // false, so the box starts ticked.
    news_->setChecked(!announcements_->preferences().boolValue(
        HalvexAnnouncementService::checksDisabledKey, false));
    news_->setEnabled(true);
    check_->setEnabled(!checking);
    const QString status =
        checking ? tr("Checking for updates…") : QString::fromStdString(service_->lastMessage());
    status_->setText(status);
    status_->setToolTip(status);
    if (const auto last = service_->lastCheck()) {
        // Seconds with a fraction become whole milliseconds: 1.5 gives 1500, and anything finer is
        // dropped.
        const QDateTime time =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last->unixSeconds() * 1000.0));
        const QLocale locale;
        date_->setText(locale.toString(time.date(), QLocale::ShortFormat) + " " +
                       locale.toString(time.time(), QLocale::ShortFormat));
    } else {
        date_->setText(tr("Never"));
    }
    date_->setVisible(!checking);
    progress_->setVisible(checking);
}

} // namespace halvex
