/*
 * Turns a path into what the Preview window shows, trying a picture first and text second.
 * loadPreviewContent fills in name, size and type for whatever it is given; readImage and then
 * readText set the kind, which stays none when both refuse. Each helper leaves content untouched
 * when it returns false.
 */
#include "ui/preview/PreviewContent.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace tervalane {

namespace {

bool readImage(const QString& path, PreviewContent& content) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(PreviewContent::imageAllocationLimitMiB);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    // Checked before decoding, in 64 bits because an int product could overflow. 8000 by 8000 is
    // exactly the limit and passes. A format that does not tell its size is held back by the
    // allocation limit alone.
    if (size.isValid() &&
        qint64(size.width()) * qint64(size.height()) > PreviewContent::maximumPixels)
        return false;
    QImage image = reader.read();
    if (image.isNull())
        return false;
    content.kind = PreviewContent::Kind::image;
    content.image = std::move(image);
    return true;
}

bool readText(const QString& path, const QMimeType& type, PreviewContent& content) {
    if (!type.inherits(QStringLiteral("text/plain")))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(PreviewContent::textLimit);
    // Null bytes alone do not mean failure, so the file's error decides; an empty file is shown as
    // empty text.
    if (bytes.isNull() && file.error() != QFileDevice::NoError)
        return false;
    // A decoder keeps a character cut at the limit back instead of showing
    // it as damaged; invalid sequences elsewhere become U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8);
    content.text = decoder.decode(bytes);
    content.truncated = content.size > PreviewContent::textLimit;
    content.kind = PreviewContent::Kind::text;
    return true;
}

} // namespace

PreviewContent loadPreviewContent(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    PreviewContent content;
    content.name = info.fileName();
    content.size = info.size();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // The fallback type's description is a lowercase "unknown".
    content.typeText = type.isDefault() ? QStringLiteral("Document") : type.comment();
    content.iconName = type.iconName();
    if (!info.isFile())
        return content;
    if (!readImage(file, content))
        readText(file, type, content);
    return content;
}

} // namespace tervalane
