#pragma once

#include <string>
#include <string_view>
#include <unicode/unistr.h>

namespace tervalane {

// The search field's test of a name: the typed text, blanks included, found
// anywhere in the name with letter case ignored under the user's locale.
// Accents and other marks still count.
class NameFilter {
public:
    explicit NameFilter(std::string_view text);

    // An empty text matches every name.
    bool matches(std::string_view name) const;

private:
    icu::UnicodeString folded_;
};

} // namespace tervalane
