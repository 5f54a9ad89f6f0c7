/*
 * Draws a named mark into a transparent square pixmap, working in logical units scaled from the
 * side length. The name picks one branch of strokes or dots, and an unknown name leaves the pixmap
 * transparent at its full size. The branches start from one round-capped pen whose width grows
 * with the side but has a floor, so small marks stay visible.
 */
#include "ui/transfers/TransferRowSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace tervalane {

QPixmap transferRowSymbol(const QString& name, int side, const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QPen pen(color, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    if (name == QLatin1String("line.3.horizontal")) {
        for (qreal y : {s * 0.25, s * 0.5, s * 0.75})
            painter.drawLine(QPointF(s * 0.12, y), QPointF(s * 0.88, y));
    } else if (name == QLatin1String("arrow.up") || name == QLatin1String("arrow.down")) {
        // The painter keeps its own copy of the pen, so the wider one has to be set again.
        pen.setWidthF(std::max(1.8, s / 7.5));
        painter.setPen(pen);
        const bool up = name == QLatin1String("arrow.up");
        const qreal tip = up ? s * 0.12 : s * 0.88;
        const qreal tail = up ? s * 0.88 : s * 0.12;
        // At side 20 the up arrow has its tip at 2.4 and its barbs at 9.4; the down arrow mirrors
        // them at 17.6 and 10.6.
        const qreal barb = up ? tip + s * 0.35 : tip - s * 0.35;
        painter.drawLine(QPointF(s / 2, tail), QPointF(s / 2, tip));
        QPainterPath head;
        head.moveTo(s * 0.18, barb);
        head.lineTo(s / 2, tip);
        head.lineTo(s * 0.82, barb);
        painter.drawPath(head);
    } else if (name == QLatin1String("ellipsis") || name == QLatin1String("ellipsis.circle")) {
        const bool circle = name == QLatin1String("ellipsis.circle");
        if (circle)
            painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const qreal dot = circle ? s * 0.12 : s * 0.16;
        const qreal gap = circle ? s * 0.22 : s * 0.3;
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(s / 2 + i * gap, s / 2), dot / 2 + 0.4, dot / 2 + 0.4);
    }
    return pixmap;
}

} // namespace tervalane
