#pragma once

#include "transfer/DownloadJob.h"

namespace tervalane {

// Whether a review opened for `reviewed` still applies to `current`, the row
// now found under the same id: same id, same state, and records whose
// sorted-key JSON encodings are equal byte for byte (any field counts, the
// detail text included). Connection, received bytes and rate do not count; an
// encoding that fails gives false.
bool transferReviewMatches(const DownloadJob& reviewed, const DownloadJob& current);

} // namespace tervalane
