#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

namespace tervalane {

// What the Preview window shows for one file, read without running it or
// handing it to another program: a picture, the start of a text, or only the
// file's name, kind and size.
struct PreviewContent {
    enum class Kind { image, text, none };

    // Larger pictures are not decoded: a crafted file must not make the
    // preview allocate without bound.
    static constexpr qint64 maximumPixels = 64'000'000;
    static constexpr int imageAllocationLimitMiB = 256;
    // Only the start of a long text is shown.
    static constexpr qint64 textLimit = 1'048'576;

    Kind kind = Kind::none;
    QString name;
    // The kind of file as people read it ("PNG image", "plain text document").
    QString typeText;
    // The desktop theme's icon for that kind.
    QString iconName;
    std::int64_t size = 0;
    QImage image;
    QString text;
    // True when the text shown is only the file's first textLimit bytes.
    bool truncated = false;
};

// Reads the file at path; blocking, so callers run it off the main thread.
// A file that cannot be read or decoded gives kind none.
PreviewContent loadPreviewContent(const std::string& path);

} // namespace tervalane
