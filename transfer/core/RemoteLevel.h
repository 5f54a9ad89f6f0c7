#pragma once

#include "transport/RemoteEntry.h"

#include <cstdint>
#include <string>
#include <vector>

// What the walkers of server trees (permission plans, removals) share.
namespace tervalane::remoteLevel {

// The bounds of one walk: entries examined, and levels below the start.
constexpr std::int64_t maximumEntries = 100000;
constexpr int maximumDepth = 128;

// Ascending by identity text, byte by byte, so every review of an unchanged
// folder walks it in one order whatever the server sent.
std::vector<RemoteEntry> sortedByIdentity(std::vector<RemoteEntry> entries);

// The first entry with that identity, or null.
const RemoteEntry* withIdentity(const std::vector<RemoteEntry>& entries, const std::string& id);

} // namespace tervalane::remoteLevel
