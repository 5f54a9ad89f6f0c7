#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"

#include <string>

namespace tervalane {

// One row of the transfer list while a dropped server selection is planned.
struct DownloadPreparationNotice {
    Uuid id;
    std::string name;
    std::string site;
    Date created;
    std::string state;
    std::string detail;

    friend bool operator==(const DownloadPreparationNotice&,
                           const DownloadPreparationNotice&) = default;
};

} // namespace tervalane
