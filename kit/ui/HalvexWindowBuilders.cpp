/*
 * Builds the plain widgets of the kit's windows: a column, a window around some content, and a
 * text field. A column can serve as the window's content. Layouts take over the widgets put in
 * them, so only the outermost widget is left for the caller to delete.
 */
#include "kit/ui/HalvexWindowBuilders.h"

#include "kit/ui/HalvexWindowBackgroundView.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace halvex {

namespace {

constexpr int windowMargin = 20;
constexpr int fieldMinimumWidth = 300;

// The first three are matched by class, derived ones too, so a QTextEdit counts as a scroll area.
// A plain container counts only if its layout is set before this test.
bool takesColumnWidth(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget) || widget->layout();
}

} // namespace

QWidget* halvexColumn(const QList<QWidget*>& widgets, int spacing) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, takesColumnWidth(widget) ? Qt::Alignment() : Qt::AlignLeft);
    return column;
}

QWidget* halvexWindow(const QString& title, int width, int height, QWidget* content) {
    // CustomizeWindowHint drops the default title bar buttons, so only those listed are asked for
    // and there is no maximize button.
    auto* window =
        new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(title);
    window->resize(width, height);
    auto* frame = new QVBoxLayout(window);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* background = new HalvexWindowBackgroundView;
    frame->addWidget(background);

    auto* inset = new QVBoxLayout(background);
    inset->setContentsMargins(windowMargin, windowMargin, windowMargin, windowMargin);
    // Content that grows fills the window; other content keeps its height at
    // the top, ending above the bottom margin.
    const bool grows = content->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    inset->addWidget(content, 0, grows ? Qt::Alignment() : Qt::AlignTop);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // In a free area of 1920 by 1040 at the origin, a 700 by 550 window goes to (610, 245).
        QRect frameRect(QPoint(0, 0), QSize(width, height));
        frameRect.moveCenter(screen->availableGeometry().center());
        window->move(frameRect.topLeft());
    }
    return window;
}

QLineEdit* halvexField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setMinimumWidth(fieldMinimumWidth);
    return field;
}

} // namespace halvex
