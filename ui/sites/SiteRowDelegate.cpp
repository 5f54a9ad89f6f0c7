/*
 * Paints a two-line list row by hand: the style draws the background and selection, then the
 * symbol, name and subtitle go on top. sizeHint() repeats the caption scale of 0.85 and the line
 * gap of 3 that paint() uses, so these have to change together.
 */
#include "ui/sites/SiteRowDelegate.h"

#include "kit/ui/HalvexSystemSymbols.h"

#include <QApplication>
#include <QPainter>

namespace tervalane {

void SiteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With text and icon emptied, the style draws just the row's backdrop; otherwise its own label
    // would lie under the texts painted below.
    base.text.clear();
    base.icon = QIcon();
    QStyle* style = base.widget ? base.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

    const QRect area = option.rect.adjusted(8, 4, -8, -4);
    const QIcon symbol =
        halvex::HalvexSystemSymbols::glyphOrSymbol(QStringLiteral("server.rack"), 18);
    symbol.paint(painter, QRect(area.left(), area.center().y() - 11, 22, 22));
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    QFont nameFont = option.font;
    nameFont.setWeight(QFont::DemiBold);
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    // 22 for the symbol plus a gap of 8.
    const int left = area.left() + 30;
    const int width = area.right() - left;
    // Centres both lines as one block: with heights of 17 and 14 it starts (17 + 3 + 14) / 2 = 17
    // above the middle.
    const int top = area.center().y() - (nameMetrics.height() + 3 + captionMetrics.height()) / 2;
    painter->save();
    painter->setPen(option.palette.color(textRole));
    painter->setFont(nameFont);
    painter->drawText(
        QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(captionFont);
    if (!selected)
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(
        QRect(left, top + nameMetrics.height() + 3, width, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(subtitleRole).toString(), Qt::ElideMiddle, width));
    painter->restore();
}

QSize SiteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    // The 8 matches the margins of 4 above and below in paint(), and 4 more is spare: 17 + 3 + 14
    // + 12 = 46. The minimum of 34 still leaves 26 for the 22 high symbol.
    const int height =
        QFontMetrics(option.font).height() + 3 + QFontMetrics(captionFont).height() + 8 + 4;
    return {200, std::max(height, 34)};
}

} // namespace tervalane
