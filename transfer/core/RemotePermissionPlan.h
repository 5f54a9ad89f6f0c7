#pragma once

#include "transfer/core/RemoteFileCommands.h"
#include "transport/RemoteMode.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tervalane {

// A reviewed change of Unix permissions on server items: review() only
// reads and lists what would change; apply() reviews again, refuses any
// difference and changes one item at a time, re-reading the item and the
// planned folders around it before and the item after every command, and
// counting only changes the server reads back. Both block for every server
// exchange; run them off the main thread.
class RemotePermissionPlan {
public:
    struct Target {
        RemotePath parent;
        RemoteEntry item;
        // At review time, 0...07777.
        std::int64_t mode;

        friend bool operator==(const Target&, const Target&) = default;
    };

    // A stop the transfer engine's errors do not describe; shown as detail.
    class Failure : public std::exception {
    public:
        explicit Failure(std::string detail) : detail_(std::move(detail)) {}
        const std::string& detail() const { return detail_; }
        const std::string& description() const { return detail_; }
        const char* what() const noexcept override { return detail_.c_str(); }

    private:
        std::string detail_;
    };

    // The selection must be exactly what the listing of parent shows now
    // (changedSource otherwise). Recursive walks selected folders to every
    // depth, levels in identity order, leaving links below the selection out.
    static RemotePermissionPlan review(const std::vector<RemoteEntry>& selection,
                                       const RemotePath& parent, bool recursive,
                                       const Connection& connection, CancellationToken& token,
                                       RemoteFileCommands& server = RemoteFileCommands::curl());

    // The number of verified changes. An invalid edit is invalidStage before
    // anything is listed; a difference from this plan is changedSource before
    // anything is changed; any later stop is a Failure naming the count and
    // the item.
    std::int64_t apply(const RemoteMode::Edit& edit, const Connection& connection,
                       CancellationToken& token,
                       RemoteFileCommands& server = RemoteFileCommands::curl()) const;

    RemotePath parent;
    // As handed to review, not as re-listed.
    std::vector<RemoteEntry> selection;
    bool recursive = false;
    // In the order apply works: a folder after everything inside it.
    std::vector<Target> targets;
    // Links inside selected folders that were left alone.
    std::int64_t skippedLinks = 0;

    friend bool operator==(const RemotePermissionPlan&, const RemotePermissionPlan&) = default;
};

} // namespace tervalane
