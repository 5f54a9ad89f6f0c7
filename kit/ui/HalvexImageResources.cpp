#include "kit/ui/HalvexImageResources.h"

#include "kit/HalvexDiagnostics.h"

#include <QDir>
#include <QFileInfo>

namespace halvex {

namespace {

constexpr const char* folder = ":/HalvexImageResources";

// Looked for once. A build that lost the compiled-in folder shows no glyphs
// (callers fall back to system symbols) and says so once in the log, rather
// than stopping the program.
bool located() {
    static const bool found = [] {
        if (QDir(folder).exists())
            return true;
        HalvexDiagnostics::shared().record(
            "unable to find bundle named HalvexImageResources_HalvexImageResources");
        return false;
    }();
    return found;
}

std::optional<QString> resource(const QString& subfolder, const QString& name,
                                const QString& extension) {
    if (!located() || name.isEmpty())
        return std::nullopt;
    const QString path = QStringLiteral("%1/%2/%3.%4").arg(folder, subfolder, name, extension);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> HalvexImageResources::vector(const QString& name) {
    return resource(QStringLiteral("SVG"), name, QStringLiteral("svg"));
}

std::optional<QString> HalvexImageResources::bitmap(const QString& name) {
    return resource(QStringLiteral("Templates"), name, QStringLiteral("png"));
}

} // namespace halvex
