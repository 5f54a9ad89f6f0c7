#pragma once

#include <QIconEngine>
#include <QImage>
#include <memory>

class QSvgRenderer;

namespace halvex {

// A drawing loaded once: a vector or, failing that, a bitmap template.
struct TemplateOriginal {
    std::shared_ptr<QSvgRenderer> vector;
    QImage bitmap;

    // The drawing's own size.
    QSize size() const;
};

// An icon of one fixed edge length painted from a shared original in the
// palette's text colour for the mode asked, so that it reads as the text
// beside it does, in light and dark palettes alike.
class TemplateIconEngine final : public QIconEngine {
public:
    TemplateIconEngine(std::shared_ptr<const TemplateOriginal> original, int edge);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    QImage tinted(const QSize& pixels, QIcon::Mode mode) const;

    std::shared_ptr<const TemplateOriginal> original_;
    int edge_;
};

} // namespace halvex
