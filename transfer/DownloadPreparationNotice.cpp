/*
 * Builds the row shown for a download preparation from its very start, before any server folder
 * has been listed.
 */
#include "transfer/DownloadPreparationNotice.h"

namespace tervalane {

DownloadPreparationNotice
DownloadPreparationNotice::preparing(const Uuid& id, const std::vector<RemoteEntry>& selection,
                                     std::string site, Date created) {
    // front() is only reached with exactly one entry; an empty selection reads "0 selected items".
    return {id,
            selection.size() == 1 ? selection.front().name()
                                  : std::to_string(selection.size()) + " selected items",
            std::move(site),
            created,
            "Preparing",
            "Discovering server files and preparing their local destination."};
}

} // namespace tervalane
