#pragma once

#include "transfer/core/RemoteFileCommands.h"
#include "transport/TervalaneError.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tervalane {

// A reviewed removal of one server item with its whole tree: review() only
// reads; remove() reviews again, refuses another tree and deletes bottom up,
// re-reading the item and every folder above it before each step. Links are
// items of their own and never followed. Both block for every server
// exchange; run them off the main thread.
class RemoteRemoval {
public:
    struct Node {
        RemoteEntry entry;
        // A folder's contents in identity order; empty for files and links.
        std::vector<Node> children;

        friend bool operator==(const Node&, const Node&) = default;
    };

    // A stop after the server accepted at least one delete command.
    class PartialFailure : public std::exception {
    public:
        PartialFailure(std::int64_t completed, TervalaneError underlying);
        std::int64_t completed() const { return completed_; }
        const TervalaneError& underlying() const { return underlying_; }
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        std::int64_t completed_;
        TervalaneError underlying_;
        std::string description_;
    };

    // The item must be listed in parent exactly as given (changedSource
    // otherwise); an unknown kind or one folder reached twice is unsafeName,
    // more than 100,000 items or an item deeper than 128 listingTooLarge.
    static RemoteRemoval review(const RemoteEntry& item, const RemotePath& parent,
                                const Connection& connection, CancellationToken& token,
                                RemoteFileCommands& server = RemoteFileCommands::curl());

    // A stop before the first confirmed deletion throws its TervalaneError;
    // a later one a PartialFailure.
    void remove(const Connection& connection, CancellationToken& token,
                RemoteFileCommands& server = RemoteFileCommands::curl()) const;

    Node root;
    RemotePath parent;
    // Nodes in the tree, the item itself included.
    std::int64_t count = 0;
};

} // namespace tervalane
