#pragma once

#include "kit/HalvexFeedPolicy.h"
#include "kit/HalvexUpdate.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace halvex {

// The version-check reply's format, apart from the service's main-thread
// work so the kit's engine library holds it. Any thread.
class HalvexUpdateFeed {
public:
    HalvexUpdateFeed() = delete;

    static constexpr std::size_t maximumReplyBytes = 4'194'304;

    // The update of the product element named exactly like family. Throws
    // HalvexError: the XML reader's errors, no or several product elements,
    // a repeated or nested field, a version or minimum system version the
    // policy refuses, and under publicApp a download address that is given
    // but not trusted.
    static HalvexUpdate parse(std::string_view body, const std::string& family,
                              HalvexFeedPolicy policy);
};

} // namespace halvex
