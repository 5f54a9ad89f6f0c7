/*
 * Builds a FileIdentity from a stat result or a path and converts it to and from JSON.
 */
#include "store/FileIdentity.h"

#include "store/RecordCoding.h"
#include "transport/TervalaneError.h"

#include <bit>
#include <cerrno>

namespace tervalane {

FileIdentity FileIdentity::of(const struct stat& status) {
    static_assert(sizeof(status.st_dev) == sizeof(std::uint64_t));
    // The cast keeps all 64 bits, so a device with the top bit set is stored as a negative number
    // and still compares equal.
    return {std::bit_cast<std::int64_t>(static_cast<std::uint64_t>(status.st_dev)), status.st_ino,
            status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

FileIdentity FileIdentity::atPath(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        throw TervalaneError::localIO(errno);
    return of(status);
}

void to_json(nlohmann::ordered_json& json, const FileIdentity& identity) {
    json = nlohmann::ordered_json::object();
    json["device"] = identity.device;
    json["inode"] = identity.inode;
    json["changed"] = identity.changed;
    json["nanos"] = identity.nanos;
}

void from_json(const nlohmann::ordered_json& json, FileIdentity& identity) {
    // The four values are read before the assignment, so if a read throws, identity keeps its old
    // contents.
    identity = {json::requiredInt64(json, "device"), json::requiredUInt64(json, "inode"),
                json::requiredInt64(json, "changed"), json::requiredInt64(json, "nanos")};
}

} // namespace tervalane
