#include "workspace/NameFilter.h"

#include <stdexcept>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace tervalane {

namespace {

void check(UErrorCode status) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU name filter: ") + u_errorName(status));
}

// The caseless form: composed, case-folded (the dotted and dotless i of
// Turkish and Azeri kept apart for their users), composed again. Composed
// forms keep a letter with a mark from matching its bare letter, and keep
// Turkish capital dotted I one letter for the folding.
icu::UnicodeString folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composed = icu::Normalizer2::getNFCInstance(status);
    check(status);
    icu::UnicodeString value =
        composed->normalize(icu::UnicodeString::fromUTF8(
                                icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                            status);
    check(status);
    const std::string_view language = icu::Locale::getDefault().getLanguage();
    value.foldCase(language == "tr" || language == "az" ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
                                                        : U_FOLD_CASE_DEFAULT);
    value = composed->normalize(value, status);
    check(status);
    return value;
}

} // namespace

NameFilter::NameFilter(std::string_view text) : folded_(folded(text)) {}

bool NameFilter::matches(std::string_view name) const {
    return folded_.isEmpty() || folded(name).indexOf(folded_) >= 0;
}

} // namespace tervalane
