#pragma once

#include "sync/FolderSyncDirection.h"
#include "transport/RemotePath.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace tervalane::testing {

// Every entry below a root by relative path, as treeContents gives it.
using Tree = std::map<std::string, std::string>;

// The backups a drained sync left: the former bytes of each file replaced
// on this computer and on the server.
struct Replaced {
    std::multiset<std::string> local;
    std::multiset<std::string> server;
};

// Once the transfers of a sync of actions have drained, given both trees
// before and after: each chosen path holds the bytes it had on the side it
// came from, every path not chosen is as it was, and whatever is new on a
// side beyond the chosen paths is exactly the backups of the files replaced
// there.
inline Replaced expectSettled(const std::unordered_map<RemotePath, FolderSyncAction>& actions,
                              const Tree& localBefore, const Tree& serverBefore,
                              const Tree& localAfter, const Tree& serverAfter) {
    using Action = FolderSyncAction;
    const auto actionOf = [&](const std::string& path) {
        const auto chosen = actions.find(RemotePath::absolute("/" + path));
        return chosen == actions.end() ? Action::skip : chosen->second;
    };
    const auto at = [](const Tree& tree, const std::string& path) {
        const auto found = tree.find(path);
        return found == tree.end() ? std::string("<missing>") : found->second;
    };
    Replaced replaced;
    for (const auto& [path, text] : localBefore) {
        const Action action = actionOf(path);
        if (action == Action::upload)
            EXPECT_EQ(at(serverAfter, path), text) << path;
        else if (action == Action::download)
            replaced.local.insert(text);
        else
            EXPECT_EQ(at(localAfter, path), text) << path;
    }
    for (const auto& [path, text] : serverBefore) {
        const Action action = actionOf(path);
        if (action == Action::download)
            EXPECT_EQ(at(localAfter, path), text) << path;
        else if (action == Action::upload)
            replaced.server.insert(text);
        else
            EXPECT_EQ(at(serverAfter, path), text) << path;
    }
    const auto extra = [](const Tree& after, const Tree& before, const Tree& other) {
        std::multiset<std::string> texts;
        for (const auto& [path, text] : after)
            if (!before.contains(path) && !other.contains(path))
                texts.insert(text);
        return texts;
    };
    EXPECT_EQ(extra(localAfter, localBefore, serverBefore), replaced.local);
    EXPECT_EQ(extra(serverAfter, serverBefore, localBefore), replaced.server);
    return replaced;
}

} // namespace tervalane::testing
