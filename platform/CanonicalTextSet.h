#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tervalane {

// A set of texts under the platform's string equality: canonically equivalent
// spellings (precomposed or decomposed accents) are one member.
class CanonicalTextSet {
public:
    CanonicalTextSet() = default;
    CanonicalTextSet(std::initializer_list<std::string_view> texts);

    void insert(std::string_view text);
    bool contains(std::string_view text) const;
    std::size_t size() const { return members_.size(); }

private:
    std::unordered_set<std::string> members_; // in Normalization Form C
};

} // namespace tervalane
