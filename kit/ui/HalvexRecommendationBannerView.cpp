/*
 * Shows one recommendation as a clickable banner and keeps it in step with the service. A parent
 * change that leaves the banner with a parent registers an observer, whose notifications lead to
 * refresh(), and losing the parent removes it. refresh() decides on visibility, loads the picture
 * when the recommendation differs from the last one, and fills the labels. updateHeight() then
 * measures the text and stores the height that sizeHint() reports to the surrounding layout.
 */
#include "kit/ui/HalvexRecommendationBannerView.h"

#include "kit/ui/HalvexRecommendationArtwork.h"
#include "kit/ui/HalvexSystemSymbols.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <cmath>

namespace halvex {

namespace {

const QString hideText = QStringLiteral("Hide Halvex news and recommendations");

// The name over the summary: the name medium at the normal size, the summary
// smaller in the secondary colour.
QString richTitle(const HalvexRecommendation& recommendation, const QPalette& palette,
                  const QFont& font) {
    const QString secondary = palette.color(QPalette::PlaceholderText).name();
    const QString label = palette.color(QPalette::WindowText).name();
    // Each arg() call fills the lowest numbered places still open, so the calls must stay in the
    // order of %1 to %6. Title and summary are escaped, and markup characters in them appear as
    // plain text.
    return QStringLiteral("<div style='font-size:%1pt; font-weight:500; color:%2'>%3</div>"
                          "<div style='font-size:%4pt; color:%5'>%6</div>")
        .arg(font.pointSizeF())
        .arg(label, QString::fromStdString(recommendation.title()).toHtmlEscaped())
        .arg(font.pointSizeF() - 2)
        .arg(secondary, QString::fromStdString(recommendation.summary()).toHtmlEscaped());
}

} // namespace

HalvexRecommendationBannerView::HalvexRecommendationBannerView(
    std::shared_ptr<HalvexRecommendationService> service,
    std::optional<std::filesystem::path> imageBundle, LinkOpener opener, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), imageBundle_(std::move(imageBundle)),
      opener_(opener ? std::move(opener) : LinkOpener(&QDesktopServices::openUrl)),
      productButton_(new QPushButton), pictureLabel_(new QLabel), textLabel_(new QLabel),
      dismissButton_(new QToolButton) {
    // The button holds its picture left of a wrapping two-line text.
    productButton_->setFlat(true);
    auto* inside = new QHBoxLayout(productButton_);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(8);
    // Mouse events pass through both labels to the button beneath, so a click on the picture or
    // the text counts as a click on the button.
    for (QLabel* label : {pictureLabel_, textLabel_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    textLabel_->setTextFormat(Qt::RichText);
    textLabel_->setWordWrap(true);
    textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    inside->addWidget(pictureLabel_);
    inside->addWidget(textLabel_, 1);
    productButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(productButton_, &QPushButton::clicked, this, [this] { openProduct(); });

    dismissButton_->setAutoRaise(true);
    dismissButton_->setIcon(HalvexSystemSymbols::icon("xmark"));
    dismissButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    dismissButton_->setFixedSize(24, 24);
    dismissButton_->setAccessibleDescription(tr("Dismiss recommendation"));
    connect(dismissButton_, &QToolButton::clicked, this, [this] { dismissRecommendation(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(productButton_, 1);
    layout->addWidget(dismissButton_, 0, Qt::AlignVCenter);
    // Comes last because it fills the widgets made above. No observer is registered yet, so this
    // call gives the banner its first content.
    refresh();
}

HalvexRecommendationBannerView::~HalvexRecommendationBannerView() {
    // The service is shared and can outlive the banner, so the registration must not be left
    // behind.
    if (observer_)
        service_->removeObserver(*observer_);
}

QSize HalvexRecommendationBannerView::sizeHint() const {
    // isHidden() tells whether the banner itself was hidden, not whether it is on screen; under a
    // parent that is not shown yet it still asks for its full height.
    return {QWidget::sizeHint().width(), isHidden() ? 0 : preferredHeight_};
}

bool HalvexRecommendationBannerView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        // Registered only while the banner is placed in a window.
        if (parentWidget() && !observer_) {
            // A move straight from one parent to another keeps the existing registration, since
            // observer_ is already set. The guarded pointer turns a notification after the
            // banner's destruction into a no-op.
            QPointer<HalvexRecommendationBannerView> self(this);
            observer_ = service_->addObserver([self](const auto&) {
                if (self)
                    self->refresh();
            });
        } else if (!parentWidget() && observer_) {
            service_->removeObserver(*observer_);
            observer_.reset();
        }
        break;
    // The colours and font sizes are written into the label's rich text as fixed values, so the
    // text has to be built again to follow a new palette.
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        refresh();
        break;
    default:
        break;
    }
    return handled;
}

void HalvexRecommendationBannerView::refresh() {
    dismissButton_->setToolTip(hideText);
    dismissButton_->setAccessibleName(hideText);
    dismissButton_->setEnabled(true);
    const auto& current = service_->currentRecommendation();
    if (!current) {
        setVisible(false);
        updateGeometry();
        return;
    }
    if (current != loadedRecommendation_) {
        // A picture is looked up once per recommendation shown.
        loadedRecommendation_ = current;
        // The recommendation is noted before the lookup, so a failed one is not repeated at each
        // refresh; the picture stays null until a different recommendation arrives. Clearing it
        // first keeps the previous product's picture from showing with the new text.
        picture_ = QPixmap();
        if (const auto image = HalvexRecommendationArtwork::image(*current, imageBundle_)) {
            // The longer side becomes 48 and the shape is kept: 200 by 100 gives a scale of 0.24
            // and a picture of 48 by 24. Both sides are already in proportion, so scaled() need
            // not preserve the ratio.
            const double scale = double(pictureSide) / std::max(image->width(), image->height());
            picture_ = QPixmap::fromImage(image->scaled(
                int(std::lround(image->width() * scale)), int(std::lround(image->height() * scale)),
                Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    if (picture_.isNull()) {
        // Never a recommendation without its picture.
        setVisible(false);
        updateGeometry();
        return;
    }
    pictureLabel_->setPixmap(picture_);
    textLabel_->setText(richTitle(*current, palette(), font()));
    productButton_->setAccessibleName(
        QString::fromStdString(current->title() + ". " + current->summary()));
    // Must come before the measuring, because updateHeight() returns at once while the banner is
    // hidden.
    setVisible(true);
    updateHeight();
    updateGeometry();
}

void HalvexRecommendationBannerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, so the height has to be measured again.
    updateHeight();
}

// The text measured at the button's width less the picture, never narrower
// than 80: its height plus 12, at least 64, plus the banner's margins.
void HalvexRecommendationBannerView::updateHeight() {
    if (isHidden())
        return;
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(0);
    measure.setHtml(textLabel_->text());
    measure.setTextWidth(std::max(productButton_->width() - 60, 80));
    // Text 70 high gives 82, and 106 with the margins of 12 above and below. Text 20 high is
    // raised to 64 and gives 88, the initial preferredHeight_. Text is counted up to 300, so the
    // result does not exceed 336.
    const int wanted =
        std::max(int(std::ceil(std::min(measure.size().height(), 300.0))) + 12, 64) + 24;
    // updateGeometry() can bring another resize and so lead back here; stopping at an unchanged
    // height lets that cycle end.
    if (std::abs(wanted - preferredHeight_) > 0.5) {
        preferredHeight_ = wanted;
        updateGeometry();
    }
}

void HalvexRecommendationBannerView::openProduct() {
    const auto& current = service_->currentRecommendation();
    // Without a recommendation there is nothing to open, and a true answer from the opener needs
    // no message; the warning follows only a false one.
    if (!current || opener_(QUrl(QString::fromStdString(current->url()))))
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Website Could Not Be Opened"),
                                tr("Website Could Not Be Opened"), QMessageBox::Ok, window());
    box->setInformativeText(tr("Check that a web browser is installed, then try again."));
    // open() returns without waiting for the user, so the box has to outlive this call and deletes
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void HalvexRecommendationBannerView::dismissRecommendation() {
    // Off for news and recommendations together; the service's news hides us.
    service_->setEnabled(false);
}

} // namespace halvex
