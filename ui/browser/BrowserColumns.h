#pragma once

#include "platform/PropertyList.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// The seven columns of a browser table. A column's identifier is also its
// title and its sort key.
struct BrowserColumn {
    const char* identifier;
    int defaultWidth;
    // The least width a new table allows; a saved layout is then held to
    // repairedMinimum, which is larger for Size and Modified so their texts fit.
    int madeMinimum;
    int repairedMinimum;
    bool initiallyShown;
    // The symbol of its item in the column menu.
    const char* symbol;
};

inline constexpr std::array<BrowserColumn, 7> browserColumns{{
    {"Name", 260, 105, 105, true, "textformat"},
    {"Size", 85, 55, 70, true, "internaldrive"},
    {"Modified", 145, 55, 120, true, "calendar"},
    {"Kind", 115, 55, 55, false, "doc"},
    {"Owner", 100, 55, 55, false, "person"},
    {"Group", 100, 55, 55, false, "person.2"},
    {"Permissions", 115, 55, 55, false, "lock"},
}};

// The position of a column in the default order, none for another text.
std::optional<int> browserColumnIndex(const QString& identifier);

// Order, widths and hidden columns of one pane's table, as kept in the user
// defaults. Every column appears once in order, widths holds one value per
// column in default order, and Name is never hidden.
struct BrowserColumnLayout {
    // Default positions in display order.
    std::vector<int> order;
    std::vector<int> widths;
    std::vector<bool> hidden;

    static BrowserColumnLayout defaults();

    // The stored dictionary: "order" (identifiers in display order),
    // "widths" (identifier to points) and "hidden" (identifiers).
    platform::PropertyListValue encoded() const;
    // A stored value made sound: unknown or repeated identifiers dropped,
    // missing columns appended in default order at their default width,
    // widths held to each column's repaired minimum, Name shown. Anything
    // that is not such a dictionary reads as the defaults.
    static BrowserColumnLayout decoded(const std::optional<platform::PropertyListValue>& stored);

    friend bool operator==(const BrowserColumnLayout&, const BrowserColumnLayout&) = default;
};

// The user-defaults key of a pane's layout; the panes keep separate layouts
// that every window shares.
inline constexpr const char* localColumnsKey = "Tervalane.BrowserColumns.local.v1";
inline constexpr const char* remoteColumnsKey = "Tervalane.BrowserColumns.remote.v1";

} // namespace tervalane
