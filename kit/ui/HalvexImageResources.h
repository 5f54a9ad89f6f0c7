#pragma once

#include <QString>
#include <optional>

namespace halvex {

// Where the kit's drawings are: Qt resource paths under the folder compiled
// into this library, vectors in "SVG/", bitmap templates in "Templates/".
class HalvexImageResources {
public:
    HalvexImageResources() = delete;

    // The resource path of "SVG/<name>.svg", when there is one.
    static std::optional<QString> vector(const QString& name);
    // The resource path of "Templates/<name>.png", when there is one.
    static std::optional<QString> bitmap(const QString& name);
};

} // namespace halvex
