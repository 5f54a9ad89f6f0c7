#pragma once

#include "platform/Date.h"
#include "transport/EntryKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One level of a folder comparison: the entries of a local folder and of a
// server folder, paired by their exact name bytes and classified. No input or
// output of its own; pure and thread-safe.
namespace tervalane::DirectoryComparison {

// One entry of one side.
struct Item {
    std::string name;
    EntryKind kind = EntryKind::unknown;
    std::optional<std::int64_t> size;
    std::optional<Date> modified;
    // The granularity of `modified` in seconds (1e-9 for local files).
    std::optional<double> modifiedPrecision;

    friend bool operator==(const Item&, const Item&) = default;
};

// The title is what the user sees.
enum class Difference {
    localOnly, // "Only on this computer"
    remoteOnly,
    type,
    size,
    time,
    metadata,
    folders,
    unknown,
    collision, // names that one case- and normalisation-insensitive volume would merge
};

std::string_view title(Difference difference);
std::optional<Difference> differenceFromTitle(std::string_view title);

// One name of the folder; at least one side is present.
struct Row {
    // The name's UTF-8 bytes, unique within one comparison.
    std::string id;
    std::optional<Item> local;
    std::optional<Item> remote;
    Difference difference = Difference::unknown;

    const std::string& name() const;

    friend bool operator==(const Row&, const Row&) = default;
};

// One row per distinct name, in file-manager order (then by bytes). Throws
// TervalaneError: unsafeName for a name RemotePath::validate refuses (the
// local side is checked first), malformedListing for a name twice on one side.
std::vector<Row> compare(const std::vector<Item>& local, const std::vector<Item>& remote);

} // namespace tervalane::DirectoryComparison
