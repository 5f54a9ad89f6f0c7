#pragma once

#include "transfer/core/RemoteFileCommands.h"
#include "transfer/core/RemoteRemoval.h"
#include "transport/CancellationToken.h"
#include "workspace/BrowserRequest.h"

#include <map>
#include <string>

namespace tervalane {

class SiteStore;

// Move to Trash (local pane) or Delete from Server (server pane) of every
// item of the request. The whole selection is proved unchanged first (the
// server folder listed once; each server folder's tree reviewed again against
// its plan in removals, keyed by row id; each local item by lstat identity),
// then the items go one by one in order. A failure of the first item is
// thrown as it is; a later one as the "Tervalane.FileOperations" error that
// says how many were done. Blocking, for a worker thread.
void deleteItems(const BrowserRequest& request,
                 const std::map<std::string, RemoteRemoval>& removals, SiteStore& store,
                 CancellationToken& token, RemoteFileCommands& server = RemoteFileCommands::curl());

} // namespace tervalane
