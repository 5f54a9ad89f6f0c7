#pragma once

#include "store/TransferRecord.h"
#include "transport/RemotePath.h"

#include <string>
#include <vector>

namespace tervalane {

// Items from the file manager staged for upload: copies in an inbox folder
// of the application's own, waiting for the upload review.
struct FinderDrop {
    // The inbox folder holding the copies.
    std::string root;
    // The staged items, in the order dropped.
    std::vector<std::string> urls;
    // The server folder the items were dropped on.
    RemotePath directory;
    // The session the drop was made on.
    TransferRecord::Endpoint endpoint;

    friend bool operator==(const FinderDrop&, const FinderDrop&) = default;
};

} // namespace tervalane
