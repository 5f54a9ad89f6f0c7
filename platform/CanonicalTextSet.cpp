/*
 * Normalizes on insertion and on lookup alike, so "é" finds its member whether written as one code
 * point or as "e" with a combining accent.
 */
#include "platform/CanonicalTextSet.h"

#include "platform/Unicode.h"

namespace tervalane {

CanonicalTextSet::CanonicalTextSet(std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts)
        insert(text);
}

void CanonicalTextSet::insert(std::string_view text) {
    members_.insert(unicode::nfc(text));
}

bool CanonicalTextSet::contains(std::string_view text) const {
    return members_.contains(unicode::nfc(text));
}

} // namespace tervalane
