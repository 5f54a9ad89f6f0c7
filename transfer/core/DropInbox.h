#pragma once

#include "platform/Uuid.h"

#include <string>
#include <vector>

// The application's private folders for items arriving from outside before
// they are uploaded or copied: one new folder per use, named by an upper-case
// UUID inside "Tervalane/Drops" of the application-support folder, that only
// the user can enter. Every folder on the way below the resolved
// application-support folder is opened without following a link and must be
// ours and writable by us alone. Blocking; throws TervalaneError.
namespace tervalane::DropInbox {

// A new drop folder, mode 0700; "Tervalane" and "Drops" are made 0700 too
// when missing. Its absolute path.
std::string create();

// Copies each item (an absolute path, file or folder tree) into the folder
// under its own last component with the verified local copy, which never
// replaces anything; the new paths in the order given. The first failure is
// thrown: the later items are not copied, the earlier copies stay.
std::vector<std::string> copy(const std::vector<std::string>& items, const std::string& into);

// Removes the drop folder of that UUID with everything in it, but only a
// real folder directly inside "Drops", working relative to opened folders and
// never following a link. Whether it was removed; failures are not reported.
bool removeDropFolder(const Uuid& drop) noexcept;

} // namespace tervalane::DropInbox
