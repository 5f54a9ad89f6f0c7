#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvex {

// A store of small secrets by account name. Holders keep it by this type so
// another store can take the keyring's place.
class HalvexSecretStore {
public:
    virtual ~HalvexSecretStore() = default;

    // The stored bytes, or nothing when there is no item.
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& account) const = 0;
    // Replaces the item's bytes, or adds the item.
    virtual void write(std::span<const std::uint8_t> data, const std::string& account) const = 0;
    // Removing a missing item succeeds.
    virtual void remove(const std::string& account) const = 0;
};

} // namespace halvex
