/*
 * Shows the state of the transfer queue as a toolbar icon and opens or closes the popover below
 * it. A change of the model runs refresh, which takes new values and then brings the icon, the
 * spinner timer and the popover in line with them. A click only flips the flag in the model; the
 * popover follows when the model reports the change. Between refreshes the timer repaints from the
 * stored values, moving just the spin step.
 */
#include "ui/transfers/TransferToolbarButton.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/transfers/TransferPopover.h"
#include "workspace/WorkspaceModel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace tervalane {

namespace {

// One turn takes 24 steps of 40 ms, or 960 ms. Each step is 360 * 16 / 24 = 240 sixteenths, which
// is 15 degrees; a count that does not divide 5760 would make the arc jump at the end of a turn.
constexpr int spinSteps = 24;
constexpr int spinMilliseconds = 40;

const QColor orange(0xf0, 0x8c, 0x00);

// The symbol in one colour, its shape kept.
QPixmap tinted(const QPixmap& symbol, const QColor& color) {
    // Painting detaches this copy, so the caller's pixmap keeps its colours. SourceIn then takes
    // the colour from the fill and the alpha from the symbol.
    QPixmap result = symbol;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QPixmap blank(qreal ratio) {
    const int side = TransferToolbarButton::iconSide;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Drawn rather than taken from the theme: the desktop's error icon is a
// filled disc whose mark a tint would hide.
QPixmap exclamationCircle(qreal ratio) {
    QPixmap pixmap = blank(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = TransferToolbarButton::iconSide;
    painter.setPen(QPen(orange, 2));
    painter.drawEllipse(QRectF(2, 2, side - 4, side - 4));
    painter.setPen(QPen(orange, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(side / 2.0, 6.5), QPointF(side / 2.0, 12.5));
    // A point drawn with a round cap comes out as a dot as wide as the pen.
    painter.drawPoint(QPointF(side / 2.0, 16));
    return pixmap;
}

// Draws a faint full ring with an arc over it that runs clockwise, hence the negative spans. A
// fraction of 0.25 spans -1440 sixteenths, a quarter turn from twelve o'clock. Without a fraction
// the arc is always 100 degrees long and only its start moves: at step 6 it is 1440 - 6 * 240 = 0,
// three o'clock.
QPixmap progressCircle(std::optional<double> fraction, int spinStep, const QPalette& palette,
                       qreal ratio) {
    const int side = TransferToolbarButton::iconSide;
    QPixmap pixmap = blank(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(3, 3, side - 6, side - 6);
    QColor track = palette.color(QPalette::WindowText);
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, 2.5));
    painter.drawEllipse(ring);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock.
    if (fraction)
        painter.drawArc(ring, 90 * 16, -int(*fraction * 360 * 16));
    else
        painter.drawArc(ring, 90 * 16 - spinStep * (360 * 16 / spinSteps), -100 * 16);
    return pixmap;
}

} // namespace

TransferToolbarButton::TransferToolbarButton(WorkspaceModel& model, QWidget* parent)
    : QToolButton(parent), model_(model), popover_(new TransferPopover(model, this)) {
    setObjectName(QStringLiteral("workspace.transfers"));
    setAccessibleName(QStringLiteral("Transfers"));
    setText(QStringLiteral("Transfers"));
    setIconSize(QSize(iconSide, iconSide));
    setAutoRaise(true);
    spin_.setInterval(spinMilliseconds);
    connect(&spin_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % spinSteps;
        paintIcon();
    });
    connect(this, &QToolButton::clicked, this,
            [this] { model_.setShowTransfers(!model_.showTransfers()); });
    connect(&model_, &WorkspaceModel::changed, this, &TransferToolbarButton::refresh);
    refresh();
}

void TransferToolbarButton::refresh() {
    // The values come first, since the painting and both follow methods read them or act on the
    // same model state.
    values_ = transferButtonValues(model_);
    setAccessibleDescription(values_.accessibilitySummary);
    setToolTip(values_.toolTip);
    paintIcon();
    followSpinner();
    followShowTransfers();
}

void TransferToolbarButton::paintIcon() {
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap;
    const auto symbol = [&](const char* name) {
        return halvex::HalvexSystemSymbols::icon(QString::fromLatin1(name))
            .pixmap(QSize(iconSide, iconSide), ratio);
    };
    switch (values_.icon) {
    case TransferButtonValues::Icon::progress:
        pixmap = progressCircle(values_.fraction, spinStep_, palette(), ratio);
        break;
    case TransferButtonValues::Icon::review:
        pixmap = exclamationCircle(ratio);
        break;
    case TransferButtonValues::Icon::paused:
        pixmap = tinted(symbol("pause.circle"), palette().color(QPalette::PlaceholderText));
        break;
    case TransferButtonValues::Icon::idle:
        pixmap = symbol("arrow.down.circle");
        break;
    }
    setIcon(QIcon(pixmap));
}

void TransferToolbarButton::followSpinner() {
    const bool spins =
        isVisible() && values_.icon == TransferButtonValues::Icon::progress && !values_.fraction;
    // Starting an active QTimer restarts its interval, so model changes arriving faster than every
    // 40 ms would hold the spinner still without this check.
    if (spins && !spin_.isActive())
        spin_.start();
    else if (!spins)
        spin_.stop();
}

void TransferToolbarButton::followShowTransfers() {
    // Model changes unrelated to the popover end here, so an open popover is not moved or shown
    // again by each of them.
    if (model_.showTransfers() == popover_->isVisible())
        return;
    if (!model_.showTransfers()) {
        popover_->hide();
        return;
    }
    // Under the button, kept on its screen.
    QPoint corner = mapToGlobal(QPoint(width() / 2 - TransferPopover::fixedWidth / 2, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; on a screen narrower than the popover the left edge wins. For a popover
        // 400 wide on a screen from 0 to 1919, a corner at 1700 moves to 1519.
        corner.setX(std::clamp(
            corner.x(), available.left(),
            std::max(available.left(), available.right() - TransferPopover::fixedWidth)));
    }
    popover_->move(corner);
    popover_->show();
}

void TransferToolbarButton::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    // A refresh made while the button was hidden could not start the timer, so it is looked at
    // again here.
    followSpinner();
}

void TransferToolbarButton::hideEvent(QHideEvent* event) {
    QToolButton::hideEvent(event);
    followSpinner();
}

} // namespace tervalane
