#include "ui/transfers/TransferRowDelegate.h"

#include "ui/transfers/TransferListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tervalane {

namespace {

constexpr int margin = 10;
constexpr int barHeight = 5;

QColor secondary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

void drawLine(QPainter& painter, const QRect& rect, const QString& text, const QColor& color,
              Qt::Alignment alignment = Qt::AlignLeft) {
    painter.setPen(color);
    const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideMiddle, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, elided);
}

} // namespace

void TransferRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    const QRect area = option.rect;
    const QPalette& palette = option.palette;
    if (index.data(TransferListModel::TargetedRole).toBool()) {
        QColor accent = palette.color(QPalette::Highlight);
        accent.setAlphaF(0.1f);
        painter->fillRect(area, accent);
    } else if (option.state & QStyle::State_Selected) {
        QColor selected = palette.color(QPalette::Highlight);
        selected.setAlphaF(0.2f);
        painter->fillRect(area, selected);
    }

    const QRect inner = area.adjusted(margin, 6, -margin, -6);
    const int lineHeight = option.fontMetrics.height();
    const QString state = index.data(TransferListModel::StateRole).toString();
    const QString activity = index.data(TransferListModel::ActivityRole).toString();
    const int stateWidth = option.fontMetrics.horizontalAdvance(state) + 8;

    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    QRect line(inner.left(), inner.top(), inner.width() - stateWidth, lineHeight);
    drawLine(*painter, line, index.data(Qt::DisplayRole).toString(), palette.color(QPalette::Text));
    painter->setFont(option.font);
    const QColor stateColor =
        state == QLatin1String("Needs Review") ? QColor(0xd9, 0x73, 0x06) : secondary(palette);
    drawLine(*painter, QRect(inner.right() - stateWidth, inner.top(), stateWidth, lineHeight),
             state, stateColor, Qt::AlignRight);

    line.translate(0, lineHeight + 4);
    line.setWidth(inner.width());
    const QVariant fraction = index.data(TransferListModel::FractionRole);
    if (isActiveState(state.toStdString())) {
        // Active: the bar (when the size is known), then progress and activity.
        const QRect bar(inner.left(), line.top() + 2, inner.width(), barHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(QPalette::Mid));
        painter->drawRoundedRect(bar, 2, 2);
        if (fraction.isValid()) {
            QRect done = bar;
            done.setWidth(int(bar.width() * fraction.toDouble()));
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(done, 2, 2);
        }
        line.translate(0, barHeight + 8);
        const QString progress = index.data(TransferListModel::ProgressTextRole).toString();
        const int progressWidth = option.fontMetrics.horizontalAdvance(progress) + 8;
        drawLine(*painter, QRect(line.left(), line.top(), line.width() - progressWidth, lineHeight),
                 activity, secondary(palette));
        drawLine(*painter,
                 QRect(line.right() - progressWidth, line.top(), progressWidth, lineHeight),
                 progress, secondary(palette), Qt::AlignRight);
    } else {
        // Waiting and finished rows show their detail; one needing review
        // has room for two lines of it.
        const QString detail = index.data(TransferListModel::DetailRole).toString();
        const QString firstLine = detail.section(QLatin1Char('\n'), 0, 0);
        QRect text = line;
        if (state == QLatin1String("Needs Review")) {
            text.setHeight(lineHeight * 2);
            painter->setPen(secondary(palette));
            const QString shown = option.fontMetrics.elidedText(
                QString(detail).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight,
                text.width() * 2 - option.fontMetrics.averageCharWidth() * 4);
            painter->drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown);
        } else {
            drawLine(*painter, text, firstLine.isEmpty() ? activity : firstLine,
                     secondary(palette));
        }
    }

    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(palette.color(QPalette::Midlight));
        painter->drawLine(area.left() + margin, area.bottom(), area.right() - margin,
                          area.bottom());
    }
    painter->restore();
}

QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    return {option.rect.width(), index.data(TransferListModel::HeightRole).toInt()};
}

bool TransferRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem&, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    const QString detail = index.data(TransferListModel::DetailRole).toString();
    if (detail.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Escaped and marked as rich text, so a server's name that looks like
    // markup is shown as it is.
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<p style='white-space:pre-wrap'>") + detail.toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       view);
    return true;
}

} // namespace tervalane
