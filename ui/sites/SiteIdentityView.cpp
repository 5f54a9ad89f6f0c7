/*
 * Builds one widget for each state of the identity model up front and afterwards switches which of
 * them is visible. The model's changed signal runs refresh(), which picks the line and opens or
 * closes the error alert to match the model's showIssue flag. Showing the widget starts a reload
 * and hiding it ends the section's interest in one. The model is held by reference, so it has to
 * outlive the view.
 */
#include "ui/sites/SiteIdentityView.h"

#include "ui/sites/PlainMessageBox.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace tervalane {

namespace {

QLabel* secondary(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Takes over the parent of each item, so callers may pass widgets that have none yet. Labels lose
// their word wrap here to stay on one line, and the trailing stretch keeps the items together at
// the left.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items) {
        item->setParent(holder);
        if (auto* label = qobject_cast<QLabel*>(item))
            label->setWordWrap(false);
        layout->addWidget(item);
    }
    layout->addStretch();
    return holder;
}

} // namespace

SiteIdentityView::SiteIdentityView(SiteIdentityModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sites.identity"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    auto* heading = new QLabel(QStringLiteral("SFTP Server Identity"), this);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    layout->addWidget(heading);

    failed_ = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed_);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->addWidget(
        secondary(QStringLiteral("Remembered server keys could not be loaded."), failed_));
    auto* showError = new QPushButton(QStringLiteral("Show Error…"), failed_);
    failedColumn->addWidget(showError, 0, Qt::AlignLeft);
    lines_.push_back(failed_);
    layout->addWidget(failed_);

    fingerprint_ = new QLabel;
    fingerprint_->setTextFormat(Qt::PlainText);
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fingerprint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    oneKey_ = row(this, {new QLabel(QStringLiteral("Remembered key")), fingerprint_});
    lines_.push_back(oneKey_);
    layout->addWidget(oneKey_);

    auto* spinner = new QProgressBar;
    // An empty range turns the bar into an endless busy indicator, since the read reports no
    // progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(80);
    spinner->setAccessibleName(QStringLiteral("Checking remembered keys"));
    loading_ = row(this, {spinner});
    lines_.push_back(loading_);
    layout->addWidget(loading_);

    auto* shield = new QLabel;
    shield->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    needsReview_ =
        row(this, {shield, secondary(QStringLiteral("Saved keys need review"), nullptr)});
    lines_.push_back(needsReview_);
    layout->addWidget(needsReview_);
    noKey_ = row(
        this, {secondary(QStringLiteral("Review the server key on first connection."), nullptr)});
    lines_.push_back(noKey_);
    layout->addWidget(noKey_);

    auto* manage = new QPushButton(QStringLiteral("Manage Trusted Servers…"), this);
    layout->addWidget(manage, 0, Qt::AlignLeft);

    connect(showError, &QPushButton::clicked, this, [this] { model_.setShowIssue(true); });
    connect(manage, &QPushButton::clicked, this, [this] { model_.manage(); });
    connect(&model_, &SiteIdentityModel::changed, this, &SiteIdentityView::refresh);
    // Picks a line before the widget is first shown; without this all five would appear together
    // until the model's first change.
    refresh();
}

SiteIdentityView::~SiteIdentityView() = default;

void SiteIdentityView::refresh() {
    switch (model_.state()) {
    case SiteIdentityModel::State::failed:
        showLine(failed_);
        break;
    case SiteIdentityModel::State::oneKey:
        // front() is valid because oneKey is returned for a count of exactly one, and no other
        // code runs between the two calls.
        fingerprint_->setText(QString::fromStdString(model_.keys().front().displayFingerprint()));
        showLine(oneKey_);
        break;
    case SiteIdentityModel::State::loading:
        showLine(loading_);
        break;
    case SiteIdentityModel::State::needsReview:
        showLine(needsReview_);
        break;
    case SiteIdentityModel::State::noKey:
        showLine(noKey_);
        break;
    }
    // alert_ doubles as the sign that an alert is open. Many changes pass through here while
    // showIssue stays true, and the test keeps each of them from opening another alert.
    if (model_.showIssue() && !alert_)
        showAlert();
    else if (!model_.showIssue() && alert_)
        alert_->close();
}

void SiteIdentityView::showLine(QWidget* shown) {
    for (QWidget* line : lines_)
        line->setVisible(line == shown);
}

void SiteIdentityView::showAlert() {
    // The callback captures the model and not the view, as the alert belongs to the window.
    // Closing it clears showIssue, so a later click on the button can open it again.
    alert_ = openPlainAlert(window(), QStringLiteral("sites.identity.alert"),
                            QStringLiteral("Couldn’t Read Server Identity"),
                            QString::fromStdString(model_.issue().value_or("")),
                            [model = &model_] { model->setShowIssue(false); });
}

void SiteIdentityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising.
    // Those don't trigger another read; being shown by the program does.
    if (!event->spontaneous())
        model_.reload();
}

void SiteIdentityView::hideEvent(QHideEvent* event) {
    // Mirrors showEvent(): minimising the window leaves a running read in charge of the section,
    // while hiding the view detaches it.
    if (!event->spontaneous())
        model_.stop();
    QWidget::hideEvent(event);
}

} // namespace tervalane
