/*
 * Decodes images embedded in data URLs, and measures and draws images in a text document.
 * fromDataURL checks the encoded length, the decoded length and the pixel count in turn, each
 * before the costlier step after it, and gives a null image on failure. The handler fetches the
 * image from the document both to measure and to draw it; a null one takes no room and draws
 * nothing.
 */
#include "kit/ui/PageImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace halvex {

QImage pageImages::fromDataURL(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return {};
    // Everything after "data:" is the path, still encoded.
    const QByteArray body = url.path(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = body.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray header = body.left(comma).toLower();
    // Still percent-encoded: the first cap is 2097152 / 3 * 4 + 4 = 2796204 characters, and an
    // escape such as %2B counts as three of them.
    const QByteArray encoded = body.mid(comma + 1);
    if (!header.startsWith("image/"))
        return {};
    // Base64 holds three bytes in four characters; too long is refused
    // before anything is decoded.
    if (encoded.size() > maximumBytes / 3 * 4 + 4)
        return {};
    const QByteArray unescaped = QByteArray::fromPercentEncoding(encoded);
    const QByteArray bytes =
        header.endsWith(";base64") ? QByteArray::fromBase64(unescaped) : unescaped;
    if (bytes.size() > maximumBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Asked of the reader before the pixels are decoded. The product is taken in 64 bits so that
    // it cannot overflow; 4096 by 4096 just passes, 4097 by 4096 does not.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumPixels)
        return {};
    return reader.read();
}

namespace {

QImage imageOf(QTextDocument* document, const QTextFormat& format) {
    return qvariant_cast<QImage>(
        document->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())));
}

} // namespace

QSizeF PageImageHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format) {
    const QImage image = imageOf(document, format);
    if (image.isNull())
        return {};
    const QTextImageFormat imageFormat = format.toImageFormat();
    // An 800 by 400 image given only a width of 200 becomes 200 by 100; a page that gives both
    // sides may distort it.
    QSizeF size = image.size();
    if (imageFormat.hasProperty(QTextFormat::ImageWidth) &&
        imageFormat.hasProperty(QTextFormat::ImageHeight))
        size = {imageFormat.width(), imageFormat.height()};
    else if (imageFormat.hasProperty(QTextFormat::ImageWidth))
        size = {imageFormat.width(), imageFormat.width() * size.height() / size.width()};
    else if (imageFormat.hasProperty(QTextFormat::ImageHeight))
        size = {imageFormat.height() * size.width() / size.height(), imageFormat.height()};
    // textWidth() is -1 when the document has none, so room is negative and nothing shrinks. With
    // width 500 and margin 4, room is 492 and 800 by 400 becomes 492 by 246.
    const qreal room = document->textWidth() - 2 * document->documentMargin();
    if (room > 0 && size.width() > room)
        size = {room, room * size.height() / size.width()};
    return size;
}

void PageImageHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document,
                                  int, const QTextFormat& format) {
    const QImage image = imageOf(document, format);
    if (!image.isNull())
        painter->drawImage(rect, image);
}

} // namespace halvex
