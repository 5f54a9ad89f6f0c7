#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

namespace tervalane {

// Proof that a local item is the one seen earlier: device, inode and
// status-change time. The change time moves with every change of contents or
// metadata, so an equal identity means the item was not touched in between.
struct FileIdentity {
    // st_dev is 64 bits on Linux; kept whole, bit for bit, as a signed value.
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    std::int64_t nanos = 0;

    static FileIdentity of(const struct stat& status);
    // lstat: a symbolic link is identified itself, never its target. Failure is
    // TervalaneError.localIO.
    static FileIdentity atPath(const std::string& path);

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// {"device", "inode", "changed", "nanos"}; all four required, others ignored.
void to_json(nlohmann::ordered_json& json, const FileIdentity& identity);
void from_json(const nlohmann::ordered_json& json, FileIdentity& identity);

} // namespace tervalane
