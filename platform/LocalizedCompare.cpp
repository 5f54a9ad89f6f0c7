#include "platform/LocalizedCompare.h"

#include <memory>
#include <string_view>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

namespace tervalane::unicode {

namespace {

struct CloseCollator {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// One collator per thread: ICU collators are not safe to share while comparing.
UCollator* collator() {
    thread_local std::unique_ptr<UCollator, CloseCollator> opened = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C and POSIX locales map to a tailoring in code-point order, which
        // would sort every capital before every small letter; use the root order.
        std::string_view locale = uloc_getDefault();
        std::unique_ptr<UCollator, CloseCollator> made(
            ucol_open(locale.starts_with("en_US_POSIX") ? "" : nullptr, &status));
        if (U_SUCCESS(status))
            ucol_setAttribute(made.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return opened.get();
}

} // namespace

std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = UCOL_EQUAL;
    if (UCollator* open = collator())
        result = ucol_strcollUTF8(open, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                  static_cast<int32_t>(b.size()), &status);
    if (!collator() || U_FAILURE(status))
        return a <=> b;
    return result == UCOL_LESS      ? std::weak_ordering::less
           : result == UCOL_GREATER ? std::weak_ordering::greater
                                    : std::weak_ordering::equivalent;
}

} // namespace tervalane::unicode
