#pragma once

#include "transport/CancellationToken.h"
#include "workspace/BrowserRequest.h"

#include <optional>
#include <string>

namespace tervalane {

// Carries out one command of the local pane inside the request's folder: New
// Folder, Rename, Move To, Duplicate or Move to Trash. It trusts nothing the
// request says about the disk: the folder must equal its realpath and is
// opened without following a link; the item is proved through that
// descriptor (device, inode, change time) and named by its bytes; nothing is
// ever replaced. value: the new folder's, the new or the copy's name;
// destination: the folder of a Move To. Blocking, for a worker thread;
// throws TervalaneError, LocalFileCopyError or FileOperationError.
void changeLocal(const BrowserRequest& request, const std::string& value,
                 const std::optional<std::string>& destination, CancellationToken& token);

} // namespace tervalane
