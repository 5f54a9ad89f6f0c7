/*
 * Turns a symbol or image name into an icon drawn from the compiled-in resources. A name first
 * goes through a fixed alias table, then to a cache shared by the whole process, and is loaded
 * only on a miss. Each request gets its own icon engine with its own point size, while the drawing
 * behind it is shared.
 */
#include "kit/ui/HalvexGlyphs.h"

#include "kit/ui/HalvexImageResources.h"

#include <QHash>
#include <QSvgRenderer>
#include <array>
#include <utility>

namespace halvex {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 25> aliases = {{
    {"arrow.down.circle", "updates"},
    {"arrow.triangle.2.circlepath", "updates"},
    {"bubble.left.and.bubble.right", "support"},
    {"cable.connector", "connector"},
    {"checkmark", "check"},
    {"display.resize", "display-resize"},
    {"doc.on.doc", "copy"},
    {"doc.text", "notes"},
    {"envelope", "support"},
    {"folder.badge.gearshape", "smart-collection"},
    {"folder.fill", "collection"},
    {"checkmark.square", "checkbox-on"},
    {"square", "checkbox-off"},
    {"gearshape", "settings"},
    {"info.circle", "info"},
    {"magnifyingglass", "search"},
    {"minus", "remove"},
    {"pencil", "edit"},
    {"plus", "add"},
    {"questionmark.circle", "help"},
    {"square.and.arrow.up", "export"},
    {"star", "favorite"},
    {"terminal", "log"},
    {"trash", "delete"},
    {"xmark", "close"},
}};

// Filled on first use of each drawing and kept for the process; a name that
// loads nothing is tried again next time.
QHash<QString, std::shared_ptr<const TemplateOriginal>>& originals() {
    static QHash<QString, std::shared_ptr<const TemplateOriginal>> cache;
    return cache;
}

// The SVG is preferred; one that is missing or does not parse falls through to the PNG template.
// Null means that neither could be loaded.
std::shared_ptr<const TemplateOriginal> load(const QString& name) {
    auto original = std::make_shared<TemplateOriginal>();
    if (const std::optional<QString> vector = HalvexImageResources::vector(name)) {
        auto renderer = std::make_shared<QSvgRenderer>(*vector);
        if (renderer->isValid()) {
            original->vector = std::move(renderer);
            return original;
        }
    }
    const std::optional<QString> bitmap = HalvexImageResources::bitmap(name);
    if (!bitmap || !original->bitmap.load(*bitmap))
        return nullptr;
    return original;
}

} // namespace

// No image name in the table is also a symbol, so resolving twice is harmless: "trash" gives
// "delete", and "delete" stays as it is.
QString HalvexGlyphs::resolvedName(const QString& name) {
    for (const auto& [symbol, image] : aliases)
        if (name == QLatin1String(symbol))
            return QString::fromLatin1(image);
    return name;
}

QIcon HalvexGlyphs::image(const QString& name, int pointSize) {
    if (pointSize <= 0)
        return {};
    const QString resolved = resolvedName(name);
    // The cache is keyed by resolved name, so "envelope" and "bubble.left.and.bubble.right" share
    // the one "support" drawing.
    std::shared_ptr<const TemplateOriginal> original = originals().value(resolved);
    if (!original) {
        original = load(resolved);
        if (!original)
            return {};
        originals().insert(resolved, original);
    }
    return QIcon(new TemplateIconEngine(std::move(original), pointSize));
}

// Never loads anything, and expects a name already resolved: asking for "trash" finds nothing even
// when its drawing is cached under "delete".
std::optional<QSize> HalvexGlyphs::cachedOriginalSize(const QString& resolvedName) {
    const std::shared_ptr<const TemplateOriginal> original = originals().value(resolvedName);
    if (!original)
        return std::nullopt;
    return original->size();
}

} // namespace halvex
