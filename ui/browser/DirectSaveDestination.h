#pragma once

#include <string>
#include <string_view>

namespace tervalane {

// Where a receiving program asks, through X direct save, for a dragged server
// item to go. answer is 'S' when the item may go to path (an absolute local
// path whose last component is the item's new name), 'F' when the URI names
// no local place here (not file://, another host, malformed), 'E' when the
// place is refused: a name no item may have, or a folder reached through a
// symbolic link.
struct DirectSaveDestination {
    char answer;
    std::string path;
};

// hostName is this computer's; file URIs with it, "localhost" or no host are
// local.
DirectSaveDestination directSaveDestination(std::string_view uri, std::string_view hostName);

} // namespace tervalane
