#include "ui/window/WidgetTextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tervalane {

void WidgetTextClipboard::setText(const std::string& text) {
    // Plain text only: a fresh payload replaces every format held before.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace tervalane
