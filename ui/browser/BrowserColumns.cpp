/*
 * Converts a browser table's column layout to and from a property list. Columns are stored by
 * identifier and handled in memory as positions in browserColumns, with browserColumnIndex
 * translating on the way in. Decoding starts from the defaults, overlays whichever stored sections
 * have the right type, and finishes with repairs that apply to the result whatever its source.
 */
#include "ui/browser/BrowserColumns.h"

#include <algorithm>

namespace tervalane {

using platform::PropertyListArray;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

// The match is exact and case-sensitive: "Size" gives 1, "size" gives none.
std::optional<int> browserColumnIndex(const QString& identifier) {
    for (std::size_t index = 0; index < browserColumns.size(); ++index)
        if (identifier == QLatin1String(browserColumns[index].identifier))
            return static_cast<int>(index);
    return std::nullopt;
}

namespace {

// A value that is not text gives none, just like an unknown identifier, so callers skip both the
// same way.
std::optional<int> indexOf(const PropertyListValue& value) {
    if (const std::string* text = value.text())
        return browserColumnIndex(QString::fromStdString(*text));
    return std::nullopt;
}

} // namespace

BrowserColumnLayout BrowserColumnLayout::defaults() {
    BrowserColumnLayout layout;
    for (std::size_t index = 0; index < browserColumns.size(); ++index) {
        layout.order.push_back(static_cast<int>(index));
        layout.widths.push_back(browserColumns[index].defaultWidth);
        layout.hidden.push_back(!browserColumns[index].initiallyShown);
    }
    return layout;
}

// Indexes without bounds checks, so order must hold valid positions, and widths and hidden need an
// entry for each column.
PropertyListValue BrowserColumnLayout::encoded() const {
    PropertyListArray orderList;
    for (const int column : order)
        orderList.emplace_back(browserColumns[column].identifier);
    PropertyListDictionary widthMap;
    PropertyListArray hiddenList;
    for (std::size_t index = 0; index < browserColumns.size(); ++index) {
        widthMap.emplace(browserColumns[index].identifier, widths[index]);
        if (hidden[index])
            hiddenList.emplace_back(browserColumns[index].identifier);
    }
    return PropertyListDictionary{{"order", std::move(orderList)},
                                  {"widths", std::move(widthMap)},
                                  {"hidden", std::move(hiddenList)}};
}

BrowserColumnLayout BrowserColumnLayout::decoded(const std::optional<PropertyListValue>& stored) {
    BrowserColumnLayout layout = defaults();
    const PropertyListDictionary* dictionary = stored ? stored->dictionary() : nullptr;
    if (!dictionary)
        return layout;

    if (const auto found = dictionary->find("order"); found != dictionary->end())
        if (const PropertyListArray* list = found->second.array()) {
            // Built apart from layout.order, which still supplies the missing columns. A stored
            // list of Size, an unknown name, Size again and Name gives 1, 0, and then 2 to 6 are
            // appended.
            std::vector<int> order;
            for (const PropertyListValue& item : *list)
                if (const std::optional<int> column = indexOf(item);
                    column && std::find(order.begin(), order.end(), *column) == order.end())
                    order.push_back(*column);
            for (const int column : layout.order)
                if (std::find(order.begin(), order.end(), column) == order.end())
                    order.push_back(column);
            layout.order = std::move(order);
        }

    if (const auto found = dictionary->find("widths"); found != dictionary->end())
        if (const PropertyListDictionary* widths = found->second.dictionary())
            for (const auto& [identifier, value] : *widths) {
                // Clamping happens in 64 bits before the cast, so a stored 5,000,000,000 becomes
                // 10,000 instead of overflowing an int.
                const std::optional<int> column =
                    browserColumnIndex(QString::fromStdString(identifier));
                // Integers only; an absurd width is kept to something a screen holds.
                if (column && value.integer())
                    layout.widths[*column] =
                        static_cast<int>(std::clamp<std::int64_t>(*value.integer(), 0, 10'000));
            }

    if (const auto found = dictionary->find("hidden"); found != dictionary->end())
        if (const PropertyListArray* list = found->second.array()) {
            // A stored list replaces the default hidden set entirely. Without this reset, Kind or
            // Owner could never be saved as shown; an empty list shows all columns.
            std::fill(layout.hidden.begin(), layout.hidden.end(), false);
            for (const PropertyListValue& item : *list)
                if (const std::optional<int> column = indexOf(item))
                    layout.hidden[*column] = true;
        }

    // Must follow the hidden list, which may itself name column 0.
    layout.hidden[0] = false;
    // Runs last so the minimum wins over the clamp above: a stored Size width of -5 becomes 0
    // there and 70 here.
    for (std::size_t index = 0; index < browserColumns.size(); ++index)
        layout.widths[index] =
            std::max(layout.widths[index], browserColumns[index].repairedMinimum);
    return layout;
}

} // namespace tervalane
