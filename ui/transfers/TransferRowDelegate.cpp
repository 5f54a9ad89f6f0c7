/*
 * Draws one transfer row with QPainter and tells which part of it a point falls on. Painting, hit
 * testing and tool tips each fetch a fresh presentation and take the control rectangles from
 * partRect, so drawing and mouse handling agree as long as they are given the same rectangle and
 * font metrics. Nothing is cached between calls. Painting goes from background to columns, then
 * down the text lines, and draws the controls last. The row's height is not worked out here: it
 * comes from the list model.
 */
#include "ui/transfers/TransferRowDelegate.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/transfers/TransferRowSymbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

namespace tervalane {

namespace {

// With the handle column, the icon and a gap after each, text starts 10 + 14 + 9 + 15 + 9 = 57
// pixels from the row's left edge. Larger vertical values do not make a row taller, since sizeHint
// takes the height from the model.
constexpr int sideMargin = 10;
constexpr int verticalMargin = 6;
constexpr int spacing = 9;
constexpr int handleWidth = 14;
constexpr int iconWidth = 15;
constexpr int menuWidth = 18;
constexpr int buttonHeight = 22;
constexpr int barHeight = 5;

// Fixed colours, unlike the accent tint, which follows the palette's Highlight.
const QColor uploadGreen(0x2e, 0xa0, 0x43);
const QColor reviewOrange(0xd9, 0x73, 0x06);

// Taken from the palette's text colour, so it follows light and dark themes; at 60 percent opacity
// a row highlight shows through it.
QColor secondary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// A 13 point font becomes 11.5 points. The font has to be sized in points, because pointSizeF
// gives -1 for one sized in pixels.
QFont caption(const QFont& font) {
    QFont smaller = font;
    smaller.setPointSizeF(font.pointSizeF() - 1.5);
    return smaller;
}

// The names passed here are plain ASCII, so the Latin-1 conversion loses nothing.
QPixmap symbol(const char* name, int side, const QColor& color) {
    return transferRowSymbol(QString::fromLatin1(name), side, color);
}

// Elides with the painter's current font, so the caller sets the font first. The pen stays changed
// afterwards.
void drawLine(QPainter& painter, const QRect& rect, const QString& text, const QColor& color,
              Qt::TextElideMode elide = Qt::ElideRight, Qt::Alignment alignment = Qt::AlignLeft) {
    painter.setPen(color);
    const QString elided = painter.fontMetrics().elidedText(text, elide, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, elided);
}

// The p element makes Qt treat the text as rich text. Its pre-wrap style keeps line breaks and
// runs of spaces, which rich text would otherwise collapse, and still lets long lines wrap.
QString escapedToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

TransferRowDelegate::TransferRowDelegate(WorkspaceModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The index must be valid and belong directly to a TransferListModel: the cast is unchecked, so an
// index from a proxy model would be misread, and the row number is used without a range check.
TransferRowPresentation TransferRowDelegate::presentation(const QModelIndex& index) const {
    const auto* list = static_cast<const TransferListModel*>(index.model());
    return presentRow(model_, *list->entries()[index.row()]);
}

// The one source of control geometry. A part that is not shown yields an empty rectangle, which
// contains no point, so it cannot be hit. Parts hang from the row's top, which is why the bottom
// margin is left out of inner.
QRect TransferRowDelegate::partRect(const QStyleOptionViewItem& option,
                                    const TransferRowPresentation& shown, Part part) const {
    const QRect inner = option.rect.adjusted(sideMargin, verticalMargin, -sideMargin, 0);
    const int top = inner.top() + 2;
    switch (part) {
    case Part::handle:
        return shown.dragHandle ? QRect(inner.left(), top, handleWidth, handleWidth) : QRect();
    case Part::menu:
        // QRect::right() is left + width - 1, hence the + 1 here. In a row 300 wide starting at 0,
        // inner.right() is 289 and the menu covers 272 to 289.
        return shown.actions && shown.actions->menu
                   ? QRect(inner.right() - menuWidth + 1, top - 2, menuWidth, buttonHeight)
                   : QRect();
    case Part::inlineButton: {
        if (!shown.actions || !shown.actions->inlineButton)
            return {};
        const RowActionItem& button = *shown.actions->inlineButton;
        // A button without a title is a 22 pixel square for its icon; a title 40 pixels wide gives
        // a button of 58.
        const int width = button.title.isEmpty()
                              ? buttonHeight
                              : option.fontMetrics.horizontalAdvance(button.title) + 18;
        // Beside a menu the button ends three pixels before it: in the 300 pixel row at 289 - 18 -
        // 3 = 268, so an icon button covers 247 to 268. Without a menu it moves to the inner edge.
        const int right = shown.actions->menu ? inner.right() - menuWidth - 3 : inner.right();
        return QRect(right - width + 1, top - 2, width, buttonHeight);
    }
    case Part::none:
        break;
    }
    return {};
}

// The space taken by the controls is measured before any text is drawn, because it decides how
// wide the text may be.
void TransferRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // Fetched once, so every part of this painting shows the same state.
    const TransferRowPresentation shown = presentation(index);
    // The view goes on using this painter, so the pen, brush and font set below must be undone. A
    // return added before the restore at the end would leave them changed.
    painter->save();
    const QRect area = option.rect;
    const QPalette& palette = option.palette;
    // The drop target's tint comes before the selection's: a row that is both gets only the
    // fainter one, so the two never add up.
    if (index.data(TransferListModel::TargetedRole).toBool()) {
        QColor accent = palette.color(QPalette::Highlight);
        accent.setAlphaF(0.1f);
        painter->fillRect(area, accent);
    } else if (option.state & QStyle::State_Selected) {
        QColor selected = palette.color(QPalette::Highlight);
        selected.setAlphaF(0.2f);
        painter->fillRect(area, selected);
    }

    const QRect inner = area.adjusted(sideMargin, verticalMargin, -sideMargin, -verticalMargin);
    int left = inner.left();
    if (shown.dragHandle)
        painter->drawPixmap(partRect(option, shown, Part::handle).topLeft(),
                            symbol("line.3.horizontal", handleWidth, secondary(palette)));
    // The handle's column stays, so rows line up while a write is in flight.
    left += handleWidth + spacing;
    // presentRow chooses the kind of tint; only here does it become a colour, as that needs the
    // palette.
    const QColor tint = shown.tint == TransferRowPresentation::Tint::upload ? uploadGreen
                        : shown.tint == TransferRowPresentation::Tint::accent
                            ? palette.color(QPalette::Highlight)
                            : secondary(palette);
    painter->drawPixmap(left, inner.top() + 2,
                        symbol(shown.upload ? "arrow.up" : "arrow.down", iconWidth, tint));
    left += iconWidth + spacing;

    // When both controls are present the inline button is the leftmost, so its edge limits the
    // text and the menu's counts only without it. In the 300 pixel row with an icon button, right
    // is 243 and the width 243 - 57 - 2 = 184.
    int right = inner.right();
    const QRect menu = partRect(option, shown, Part::menu);
    const QRect button = partRect(option, shown, Part::inlineButton);
    if (!button.isEmpty())
        right = button.left() - 4;
    else if (!menu.isEmpty())
        right = menu.left() - 4;
    // A row narrower than its columns gives zero instead of a negative width.
    const int width = std::max(0, right - left - 2);

    // Name and percentage.
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    const int nameHeight = painter->fontMetrics().height();
    QRect line(left, inner.top(), width, nameHeight);
    int percentWidth = 0;
    // The percentage is drawn in the regular font, so it must be measured in that font too. The
    // bold font is set again afterwards for the name, which gives up the percentage's width plus 8
    // pixels so that the two cannot overlap.
    if (!shown.percent.isEmpty()) {
        painter->setFont(option.font);
        percentWidth = painter->fontMetrics().horizontalAdvance(shown.percent) + 8;
        drawLine(*painter, line, shown.percent, palette.color(QPalette::Text), Qt::ElideNone,
                 Qt::AlignRight);
        painter->setFont(bold);
    }
    // Eliding in the middle keeps both the start of a name and its extension readable.
    drawLine(*painter, line.adjusted(0, 0, -percentWidth, 0), shown.name,
             palette.color(QPalette::Text), Qt::ElideMiddle);

    // Summary, review detail, progress.
    const QFont small = caption(option.font);
    // Stays set for the summary, detail and progress text, which are all measured with it.
    painter->setFont(small);
    const int smallHeight = painter->fontMetrics().height();
    // bottom() is the last pixel row of the line, so + 4 leaves three empty rows: a line covering
    // 0 to 15 is followed by one at 19.
    line = QRect(left, line.bottom() + 4, width, smallHeight);
    drawLine(*painter, line, shown.summary, secondary(palette));
    if (!shown.reviewDetail.isEmpty()) {
        const QRect detail(left, line.bottom() + 3, width, smallHeight * 2);
        painter->setPen(secondary(palette));
        // With line breaks turned into spaces, only the word wrap decides how many lines the
        // detail takes.
        const QString flat =
            QString(shown.reviewDetail).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The text is cut to two line widths less six average characters, as wrapping at words
        // leaves part of the first line unused. At a width of 184 and 6 pixel characters that is
        // 368 - 36 = 332 pixels.
        const QString fitted = painter->fontMetrics().elidedText(
            flat, Qt::ElideRight, width * 2 - painter->fontMetrics().averageCharWidth() * 6);
        painter->drawText(detail, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, fitted);
        line = QRect(left, detail.bottom(), width, smallHeight);
    }
    if (shown.progress != TransferRowPresentation::Progress::none) {
        line = QRect(left, line.bottom() + 5, width, smallHeight);
        int barWidth = width;
        if (shown.progress == TransferRowPresentation::Progress::bar) {
            const int textWidth = painter->fontMetrics().horizontalAdvance(shown.progressText);
            // Bar and text share the line: of 184 pixels, a text of 90 leaves the bar 86. The
            // minimum of 20 keeps a bar visible in a narrow row.
            barWidth = std::max(20, width - textWidth - 8);
            drawLine(*painter, line, shown.progressText, secondary(palette), Qt::ElideNone,
                     Qt::AlignRight);
        }
        // Centred on the text line: one covering 40 to 53 has its centre at 46, so the bar covers
        // 44 to 48.
        const QRect bar(left, line.center().y() - barHeight / 2, barWidth, barHeight);
        // Without a pen the rounded shapes are filled but get no outline.
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(QPalette::Mid));
        painter->drawRoundedRect(bar, 2, 2);
        painter->setBrush(palette.color(QPalette::Highlight));
        if (shown.progress == TransferRowPresentation::Progress::bar) {
            QRect done = bar;
            // presentRow keeps fraction within 0 and 1, so the filled part cannot run past the
            // track. Fractions of a pixel are dropped.
            done.setWidth(int(bar.width() * shown.fraction));
            painter->drawRoundedRect(done, 2, 2);
        } else {
            // Indeterminate: a stripe that says work goes on, not how far.
            const int stripe = bar.width() / 4;
            // The stripe is a quarter of the bar, centred and still: in a bar of 184 it is 46 wide
            // and starts 69 pixels in.
            painter->drawRoundedRect(
                QRect(bar.left() + (bar.width() - stripe) / 2, bar.top(), stripe, barHeight), 2, 2);
        }
    }

    // Controls.
    painter->setFont(option.font);
    // An option need not carry a widget; the application's style then draws the button.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // partRect returns a non-empty rectangle only when actions and its inline button exist, so
    // both can be dereferenced below.
    if (!button.isEmpty()) {
        const RowActionItem& made = *shown.actions->inlineButton;
        QStyleOptionButton control;
        control.rect = button;
        control.palette = palette;
        control.fontMetrics = option.fontMetrics;
        // This is a picture of a button, not a widget, so it shows no hover or pressed look and
        // receives no events itself.
        control.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (made.title.isEmpty()) {
            control.features = QStyleOptionButton::Flat;
            control.icon = halvex::HalvexSystemSymbols::icon(made.symbol);
            control.iconSize = QSize(16, 16);
        } else {
            control.text = made.title;
        }
        style->drawControl(QStyle::CE_PushButton, &control, painter, option.widget);
    }
    if (!menu.isEmpty())
        painter->drawPixmap(menu.left() + 2, menu.top() + (menu.height() - 14) / 2,
                            symbol("ellipsis", 14, palette.color(QPalette::Text)));

    // The row count is read at each painting, so a row that stops being last gains its divider
    // when it is next painted.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(palette.color(QPalette::Midlight));
        painter->drawLine(area.left() + sideMargin, area.bottom(), area.right() - sideMargin,
                          area.bottom());
    }
    painter->restore();
}

// The width is passed through unchanged. What paint stacks vertically has to fit the height the
// model reports.
QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    return {option.rect.width(), index.data(TransferListModel::HeightRole).toInt()};
}

// The point must be in the coordinates of option.rect, and the option needs the font metrics used
// for painting, since they set the width of a titled button. If parts overlap in a very narrow
// row, the first in the loop's order wins.
TransferRowDelegate::Part TransferRowDelegate::partAt(const QStyleOptionViewItem& option,
                                                      const QModelIndex& index,
                                                      const QPoint& point) const {
    const TransferRowPresentation shown = presentation(index);
    for (Part part : {Part::handle, Part::inlineButton, Part::menu})
        if (partRect(option, shown, part).contains(point))
            return part;
    return Part::none;
}

// Starts from the row's own tip and replaces it over the handle, or over an inline button that has
// help. The menu part keeps the row's tip.
bool TransferRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The index is tested first because presentation() needs a valid one.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    const TransferRowPresentation shown = presentation(index);
    QString text = shown.toolTip;
    if (partRect(option, shown, Part::handle).contains(event->pos()))
        text = QStringLiteral("Drag before another waiting transfer at the same priority. The "
                              "row’s Actions menu also offers Move Earlier, Move Later, Move "
                              "First and Move Last.");
    else if (partRect(option, shown, Part::inlineButton).contains(event->pos()) &&
             !shown.actions->inlineButton->help.isEmpty())
        text = shown.actions->inlineButton->help;
    // A tip still showing from another place is taken down, and the event counts as handled.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Escaped and marked as rich text, so a server's name that looks like
    // markup is shown as it is.
    QToolTip::showText(event->globalPos(), escapedToolTip(text), view);
    return true;
}

} // namespace tervalane
