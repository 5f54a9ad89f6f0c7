#pragma once

#include "transport/FTPFilenameEncoding.h"
#include "transport/RemoteEntry.h"
#include "transport/fuzz/FuzzInput.h"

#include <set>
#include <string>
#include <vector>

namespace tervalane::fuzz {

// What every parsed listing must satisfy, whatever the reply held.
inline void checkEntries(const std::vector<RemoteEntry>& entries, FTPFilenameEncoding encoding) {
    require(entries.size() <= 100'000);
    std::set<std::string> identities;
    for (const RemoteEntry& entry : entries) {
        require(identities.insert(entry.id()).second);
        // The shown name converts back to exactly the bytes the server sent.
        const Bytes raw = entry.wireName ? *entry.wireName : bytesOf(entry.name());
        require(encoding.bytes(entry.name()) == raw);
        require(!entry.mode || (*entry.mode >= 0 && *entry.mode <= 07777));
        require(!entry.size() || *entry.size() >= 0);
    }
}

} // namespace tervalane::fuzz
