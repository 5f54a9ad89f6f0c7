/*
 * Paints a one-colour icon from a shared drawing at the size and mode asked. paint() and
 * scaledPixmap() each work out a size in device pixels and leave the drawing to tinted(), which
 * renders the original and recolours it from the application palette. The engine keeps no finished
 * image between calls, so a new palette shows as soon as an image is made again.
 */
#include "kit/ui/TemplateIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace halvex {

namespace {

QColor colourFor(QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

} // namespace

QSize TemplateOriginal::size() const {
    return vector ? vector->defaultSize() : bitmap.size();
}

TemplateIconEngine::TemplateIconEngine(std::shared_ptr<const TemplateOriginal> original, int edge)
    : original_(std::move(original)), edge_(edge) {}

QImage TemplateIconEngine::tinted(const QSize& pixels, QIcon::Mode mode) const {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (pixels.isEmpty())
        return image;
    // An empty size makes a null image, which a painter cannot open, so that case has returned
    // already.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(QPointF(0, 0), QSizeF(pixels));
    if (original_->vector)
        original_->vector->render(&painter, target);
    else
        painter.drawImage(target, original_->bitmap);
    // Only the drawing's coverage counts; its own colours never show.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the new colour in proportion to the alpha already there: a half-covered edge
    // pixel gets it at half strength, an untouched one stays transparent.
    painter.fillRect(target, colourFor(mode));
    return image;
}

void TemplateIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                               QIcon::State) {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At a pixel ratio of 2, a 16 by 16 rect is rendered at 32 by 32 pixels and then drawn into
    // the rect, so edges stay sharp.
    QImage image = tinted(rect.size() * scale, mode);
    image.setDevicePixelRatio(scale);
    painter->drawImage(rect, image);
}

QPixmap TemplateIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return scaledPixmap(size, mode, state, 1.0);
}

// With edge 16 and scale 2, a request for 64 by 64 gives 32 by 32 pixels, and one for 20 by 20
// gives 20 by 20.
QPixmap TemplateIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State,
                                         qreal scale) {
    // size is in device pixels: never larger than asked, never larger than
    // the icon's own edge.
    const QSize pixels = (QSize(edge_, edge_) * scale).boundedTo(size);
    QPixmap result = QPixmap::fromImage(tinted(pixels, mode));
    result.setDevicePixelRatio(scale);
    return result;
}

QSize TemplateIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    return QSize(edge_, edge_).boundedTo(size);
}

QList<QSize> TemplateIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    return {QSize(edge_, edge_)};
}

QIconEngine* TemplateIconEngine::clone() const {
    // The copy shares the const drawing, so nothing is loaded again.
    return new TemplateIconEngine(original_, edge_);
}

QString TemplateIconEngine::key() const {
    return QStringLiteral("HalvexTemplate");
}

} // namespace halvex
