#pragma once

#include "platform/Uuid.h"
#include "store/SavedSite.h"

#include <optional>

namespace tervalane {

// What opens the site editor: one sheet per request. For a new site its id
// becomes the site's.
struct SiteEditorRequest {
    Uuid id = Uuid::random();
    // The site as the window showed it; none for a new site.
    std::optional<SavedSite> original;
    friend bool operator==(const SiteEditorRequest&, const SiteEditorRequest&) = default;
};

} // namespace tervalane
