#pragma once

#include "store/FileIdentity.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tervalane {

// The verified local copy: copies a file or a whole folder tree into a folder
// under a new name, never replacing anything, refusing a source that is not the
// reviewed item or changes while it is copied, comparing the copy byte for byte
// and publishing it with one exclusive rename.
class LocalFileCopy {
public:
    // Polled at every step; true asks the copy to stop.
    using CancelRequest = std::function<bool()>;
    // Relative path ("" for the source itself, then "/name", "/name/child") to
    // identity.
    using Snapshot = std::map<std::string, FileIdentity>;

    static constexpr int maximumDepth = 127;
    static constexpr std::size_t maximumItems = 100'000;

    // Blocks until the copy is published at the returned path (into + "/" +
    // name) or has failed. Failures: TervalaneError (cancelled, unsafeName,
    // destinationExists, changedSource, listingTooLarge, localIO) and
    // LocalFileCopyError.cancelledAfterPublication. The source is never changed.
    static std::string copy(const std::string& source, const std::string& into,
                            const std::string& name, const std::optional<FileIdentity>& reviewed,
                            const CancelRequest& cancelRequested);

    // The identities of the source and everything in it, without following a
    // symbolic link; anything but regular files and folders is unsafeName,
    // more than maximumItems or deeper than maximumDepth listingTooLarge.
    static Snapshot snapshot(const std::string& source, const CancelRequest& cancelRequested);
};

} // namespace tervalane
