#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "transport/RemoteEntry.h"

#include <string>
#include <vector>

namespace tervalane {

// The transfer-list row of a download preparation, kept by the owner of the
// transfer lists in start order until the user clears it, or until the
// preparation admits files, which then have rows of their own.
struct DownloadPreparationNotice {
    Uuid id; // the preparation's noticeID
    // The one selected entry's name, or "<count> selected items".
    std::string name;
    // The host of the connection used.
    std::string site;
    Date created;
    // "Preparing", then "Completed", "Cancelled" or "Needs Review".
    std::string state;
    std::string detail;

    // The notice a preparation of `selection` shows from its start.
    static DownloadPreparationNotice preparing(const Uuid& id,
                                               const std::vector<RemoteEntry>& selection,
                                               std::string site, Date created);
};

} // namespace tervalane
