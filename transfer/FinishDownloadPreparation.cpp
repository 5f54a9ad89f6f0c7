/*
 * Settles the notice of an ended download preparation: finds it by id in a list passed by value,
 * applies the first matching outcome, and returns the edited list.
 */
#include "transfer/FinishDownloadPreparation.h"

#include <algorithm>

namespace tervalane {

std::vector<DownloadPreparationNotice>
finishDownloadPreparation(std::vector<DownloadPreparationNotice> notices,
                          const TransferPreparation& preparation,
                          const std::optional<std::string>& failure) {
    const auto notice =
        std::ranges::find(notices, preparation.noticeID, &DownloadPreparationNotice::id);
    if (notice == notices.end())
        return notices;
    // A sleep or network stop leaves the token cancelled too, so this test has to come before the
    // one on the token, or the reason would be lost.
    if (preparation.interruption && !preparation.cancelledByUser) {
        notice->state = "Needs Review";
        notice->detail = *preparation.interruption +
                         " Check the queue for files already added, then select any missing "
                         "items and download them again.";
    } else if (preparation.cancelledByUser || preparation.token->isCancelled()) {
        notice->state = "Cancelled";
        notice->detail = "Preparation stopped. Already queued files retain their own transfer "
                         "records.";
    } else if (failure) {
        // Tested before the admitted count: with 3 files admitted and then an error, the notice
        // stays and shows it.
        notice->state = "Needs Review";
        notice->detail = *failure;
    } else if (preparation.admittedCount > 0) {
        notices.erase(notice);
    } else {
        notice->state = "Completed";
        notice->detail = "No file bytes were required. Empty folders were created or existing "
                         "folders were skipped according to your settings.";
    }
    return notices;
}

} // namespace tervalane
