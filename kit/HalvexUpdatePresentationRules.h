#pragma once

#include "kit/HalvexProduct.h"
#include "kit/HalvexUpdate.h"

#include <optional>
#include <string>

namespace halvex {

// Which download address the update window may hand to the browser, and what
// the user does with the file afterwards. The application itself never
// downloads, opens or installs an update.
class HalvexUpdatePresentationRules {
public:
    HalvexUpdatePresentationRules() = delete;

    // Only in the maker's own editions ("retail", "development", exactly): the
    // update's address when it is https (any case) with a host and without
    // user or password, and for an update of the public conventions one on
    // the maker's website.
    static std::optional<std::string> downloadURL(const HalvexProduct& product,
                                                  const HalvexUpdate& update);
    // The sentence for the kind of file the address names: a Debian or RPM
    // package, a zip archive, or anything else.
    static std::string installationInstructions(const std::string& productName,
                                                const std::string& source);
};

} // namespace halvex
