#pragma once

#include "transfer/DownloadPreparationNotice.h"
#include "transfer/TransferPreparation.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// The notices once `preparation` has ended, with the description of the error
// it ended with, if any: its notice takes its final state, or is removed when
// files were admitted without a failure or a stop. First rule that applies:
// interrupted and not stopped by the user → "Needs Review" with the reason;
// stopped by the user or its token cancelled → "Cancelled"; a failure →
// "Needs Review" with its description; files admitted → removed; otherwise
// "Completed". Without a notice of the preparation's id nothing changes.
std::vector<DownloadPreparationNotice>
finishDownloadPreparation(std::vector<DownloadPreparationNotice> notices,
                          const TransferPreparation& preparation,
                          const std::optional<std::string>& failure);

} // namespace tervalane
