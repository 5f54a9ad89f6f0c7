#pragma once

namespace tervalane {

// One sort column of a browser table with its direction: the table's sort
// order is a list of these, the first deciding first.
struct FileRowComparator {
    // The row value compared.
    enum class Key {
        name,
        sizeSortKey,
        dateSortKey,
        kindText,
        ownerText,
        groupText,
        permissionText
    };
    enum class Order { forward, reverse };
    // How texts compare: by their characters, as the table's columns do, or
    // as a file manager orders names (letter case ignored, numbers by value).
    enum class Comparison { natural, localizedStandard };

    Key key = Key::name;
    Order order = Order::forward;
    Comparison comparison = Comparison::natural;

    friend bool operator==(const FileRowComparator&, const FileRowComparator&) = default;
};

} // namespace tervalane
