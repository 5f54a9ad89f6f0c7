#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tervalane::DirectoryListing {

// The name in the text of a long-listing link line, "name -> target", where
// name and target may both hold " -> " themselves. The name is a view into
// the text.
struct LinkLineName {
    std::string_view name;
    bool certain;
};

// Servers list a link's size as its target's byte length, so the reading
// whose target has that length is the one; failing that, a single possible
// reading is. Otherwise the first is taken, as ls readers would, and the
// name is uncertain. A text without any possible reading gives the part
// before its first arrow, for the name check to refuse.
LinkLineName linkLineName(std::string_view text, std::optional<std::int64_t> size);

// Every name the text allows, in order: the parts before an arrow that are
// valid server names.
std::vector<std::string_view> possibleLinkNames(std::string_view text);

} // namespace tervalane::DirectoryListing
