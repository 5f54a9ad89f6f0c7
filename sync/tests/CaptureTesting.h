/*
 * Helpers for tests that put real files on disk and capture a SyncReview of them. They create
 * folders and files of a chosen size and modification time, flatten a review into readable lines,
 * and turn an expected TervalaneError into a value to check.
 */
#pragma once

#include "sync/SyncReview.h"
#include "testing/ChildProcess.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tervalane::capture_testing {

// A whole second, so a server that lists whole seconds shows it exactly.
constexpr std::int64_t fixtureTime = 1'767'268'800; // 2026-01-01 12:00:00 UTC

// Sets access and modification time alike, and stamps a link itself rather than its target.
inline void setModified(const std::string& path, std::int64_t seconds, long nanos = 0) {
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat " + path);
}

// A name that already exists is accepted as it is, with its mode unchanged.
inline void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("mkdir " + path);
}

// The time is set after the contents, since writing would move it to the present.
inline void makeFile(const std::string& path, std::size_t size, std::int64_t seconds = fixtureTime,
                     long nanos = 0) {
    testing::writeTextFile(path, std::string(size, 'x'));
    setModified(path, seconds, nanos);
}

// "path title", plus " covered" inside a one-sided folder.
inline std::vector<std::string> summaries(const SyncReview& review) {
    std::vector<std::string> lines;
    for (const SyncReview::Entry& entry : review.entries)
        lines.push_back(entry.node.name() + " " + std::string(title(entry.node.difference)) +
                        (entry.node.coveredByParent ? " covered" : ""));
    return lines;
}

// Exceptions of other types pass through to the test.
inline TervalaneError failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const TervalaneError& error) {
        return error;
    }
    ADD_FAILURE() << "did not fail";
    return TervalaneError(TervalaneError::Case::network);
}

inline constexpr const char* unsafeNameText =
    "The server returned a filename that cannot be handled safely.";

} // namespace tervalane::capture_testing
