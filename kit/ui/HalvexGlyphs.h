#pragma once

#include "kit/ui/TemplateIconEngine.h"

#include <QIcon>
#include <QString>
#include <optional>

namespace halvex {

// The kit's own drawings in place of a fixed set of system symbols. Callers
// show the system symbol of the same name when there is no drawing
// (HalvexSystemSymbols does both).
//
// Main thread only.
class HalvexGlyphs {
public:
    HalvexGlyphs() = delete;

    // The drawing for a system symbol name or a resource image name,
    // pointSize × pointSize and in the text colour; a null icon for a size
    // below 1 or a name without a drawing. The icon carries no text: the
    // action or widget showing it holds its accessible name.
    static QIcon image(const QString& name, int pointSize);

    // The resource image a system symbol stands for; other names unchanged.
    static QString resolvedName(const QString& name);
    // The size of a drawing already loaded, as loaded.
    static std::optional<QSize> cachedOriginalSize(const QString& resolvedName);
};

} // namespace halvex
