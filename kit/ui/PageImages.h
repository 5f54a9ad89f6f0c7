#pragma once

#include <QImage>
#include <QObject>
#include <QTextObjectInterface>

class QUrl;

namespace halvex {

// The images of the kit's HTML page: only those given as data URLs, decoded
// within the caps.
namespace pageImages {

inline constexpr qsizetype maximumBytes = 2 * 1024 * 1024;
inline constexpr qint64 maximumPixels = 4096 * 4096;

// A data URL's image when it is one and fits the caps; a null image otherwise.
QImage fromDataURL(const QUrl& url);

} // namespace pageImages

// Draws a page's images from what the document's resource loader gave and
// nothing else. Qt's own image handler would read the file or resource an
// image names whenever the loader gave nothing.
class PageImageHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    // The image's size, or the size the page gives it, never wider than the
    // page.
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;
};

} // namespace halvex
