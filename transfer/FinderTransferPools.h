#pragma once

#include <QThreadPool>

// The process-wide worker threads of the file-manager traffic, each made on
// first use.
namespace tervalane::FinderTransferPools {

// One thread: writes the application's own promised items and receives the
// items other applications promise in a drop.
QThreadPool& writes();
// Eight threads: runs started file-manager downloads, one task each.
QThreadPool& exports();

} // namespace tervalane::FinderTransferPools
