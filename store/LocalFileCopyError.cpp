/*
 * Builds the error for a cancel that came after publication, with its user message.
 */
#include "store/LocalFileCopyError.h"

namespace tervalane {

// The message uses publishedPath_, not the moved-from parameter; that member is declared before
// description_, so it is initialized first.
LocalFileCopyError::LocalFileCopyError(Case kind, std::string publishedPath)
    : kind_(kind), publishedPath_(std::move(publishedPath)),
      description_("Cancelled after the copy was saved at:\n" + publishedPath_ +
                   "\n\nThe destination copy has been kept. The original was left in place.") {}

LocalFileCopyError LocalFileCopyError::cancelledAfterPublication(std::string publishedPath) {
    return LocalFileCopyError(Case::cancelledAfterPublication, std::move(publishedPath));
}

} // namespace tervalane
