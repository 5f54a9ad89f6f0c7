#pragma once

#include "transfer/core/RemoteFileCommands.h"
#include "transfer/core/RemoteRemoval.h"
#include "transfer/core/UploadBatch.h"
#include "transport/CancellationToken.h"
#include "workspace/BrowserRequest.h"

#include <optional>
#include <string>

namespace tervalane {

class SiteStore;

// Carries out one command of the server pane in the request's folder: New
// Folder, Rename, Move To, Duplicate or Delete from Server. The folder is
// listed again first; the item must be found by identity and be equal to the
// row's entry, and a target name must be free (exactly; over FTP also under
// case folding, since such servers may treat case variants as one name).
// value: the new folder's, the new or the copy's name, or the Move To text;
// removal: the reviewed plan of a folder to delete. A Duplicate downloads the
// item into a new drop folder and uploads it back as a recorded batch whose
// every state goes to update. Blocking, for a worker thread; throws
// TervalaneError, RemoteRemoval::PartialFailure and the batch's failures.
void changeRemote(const BrowserRequest& request, const std::string& value,
                  const std::optional<RemoteRemoval>& removal, SiteStore& store,
                  CancellationToken& token, const UploadBatch::Update& update,
                  RemoteFileCommands& server = RemoteFileCommands::curl());

} // namespace tervalane
