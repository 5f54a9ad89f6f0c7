#include "platform/Unicode.h"
#include "workspace/FileRow.h"

#include <algorithm>
#include <numeric>
#include <variant>

// The browser order. Each row's compared values are worked out once (a Kind
// text looks up a type, a name is normalised), then the rows are sorted by
// those.

namespace tervalane {

namespace {

using Value = std::variant<std::int64_t, Date, std::string>;

struct SortKeys {
    bool directory;
    bool hasSize;
    bool hasDate;
    std::vector<Value> values;
};

// A text as the natural comparison sees it: canonically equivalent texts are
// the same, others go by their characters, which the bytes of the composed
// form order.
std::string natural(const std::string& text) {
    return unicode::nfc(text);
}

Value valueOf(const FileRow& row, const FileRowComparator& comparator) {
    using Key = FileRowComparator::Key;
    std::string text;
    switch (comparator.key) {
    case Key::sizeSortKey:
        return row.sizeSortKey();
    case Key::dateSortKey:
        return row.dateSortKey();
    case Key::name:
        text = row.name();
        break;
    case Key::kindText:
        text = row.kindText();
        break;
    case Key::ownerText:
        text = row.ownerText();
        break;
    case Key::groupText:
        text = row.groupText();
        break;
    case Key::permissionText:
        text = row.permissionText();
        break;
    }
    return comparator.comparison == FileRowComparator::Comparison::natural ? natural(text) : text;
}

// Negative, zero or positive as a goes before, with or after b ascending.
int compare(const Value& a, const Value& b, FileRowComparator::Comparison comparison) {
    if (const auto* number = std::get_if<std::int64_t>(&a)) {
        const std::int64_t other = std::get<std::int64_t>(b);
        return *number < other ? -1 : *number > other ? 1 : 0;
    }
    if (const auto* date = std::get_if<Date>(&a)) {
        const Date& other = std::get<Date>(b);
        return *date < other ? -1 : other < *date ? 1 : 0;
    }
    const std::string& text = std::get<std::string>(a);
    const std::string& other = std::get<std::string>(b);
    if (comparison == FileRowComparator::Comparison::localizedStandard)
        return unicode::localizedStandardCompare(text, other);
    return text.compare(other);
}

} // namespace

std::vector<FileRow> FileRow::sorted(std::vector<FileRow> rows,
                                     const std::vector<FileRowComparator>& order,
                                     bool foldersFirst) {
    std::vector<SortKeys> keys;
    keys.reserve(rows.size());
    for (const FileRow& row : rows) {
        SortKeys made{row.kind() == EntryKind::directory,
                      row.size().has_value(),
                      row.modified().has_value(),
                      {}};
        made.values.reserve(order.size());
        for (const FileRowComparator& comparator : order)
            made.values.push_back(valueOf(row, comparator));
        keys.push_back(std::move(made));
    }

    const auto before = [&](std::size_t left, std::size_t right) {
        const SortKeys& a = keys[left];
        const SortKeys& b = keys[right];
        if (foldersFirst && a.directory != b.directory)
            return a.directory;
        for (std::size_t index = 0; index < order.size(); ++index) {
            const FileRowComparator& comparator = order[index];
            // Unknown sizes and dates go last whichever way the column runs.
            if (comparator.key == FileRowComparator::Key::sizeSortKey && a.hasSize != b.hasSize)
                return a.hasSize;
            if (comparator.key == FileRowComparator::Key::dateSortKey && a.hasDate != b.hasDate)
                return a.hasDate;
            const int result = compare(a.values[index], b.values[index], comparator.comparison);
            if (result != 0)
                return comparator.order == FileRowComparator::Order::forward ? result < 0
                                                                             : result > 0;
        }
        // Bytes, not characters: two names the comparators find the same, or
        // byte-equal names of two server encodings, still get one place.
        const FileRow& first = rows[left];
        const FileRow& second = rows[right];
        if (first.name() != second.name())
            return first.name() < second.name();
        return first.id() < second.id();
    };

    std::vector<std::size_t> positions(rows.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(), before);
    std::vector<FileRow> result;
    result.reserve(rows.size());
    for (const std::size_t position : positions)
        result.push_back(std::move(rows[position]));
    return result;
}

} // namespace tervalane
