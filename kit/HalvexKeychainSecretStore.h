#pragma once

#include "kit/HalvexSecretStore.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvex {

// The secret store over the system keyring: the items of one service, one per
// account. Failures throw `HalvexSecurityError`: `invalidConfiguration` for a
// bad name or size (before the keyring is asked), otherwise `operation` with
// the keyring status. An immutable value: copies may be used on any thread,
// and every call blocks until the keyring answers.
class HalvexKeychainSecretStore final : public HalvexSecretStore {
public:
    // Items on this computer only, never synchronised; 1 byte to 1 MiB each.
    enum class Storage { deviceOnly };

    static constexpr std::size_t maximumDataSize = 1'048'576;

    // Refuses a bad service name with `invalidConfiguration`; touches no keyring.
    HalvexKeychainSecretStore(std::string service, Storage storage);

    const std::string& service() const { return service_; }
    Storage storage() const { return storage_; }

    std::optional<std::vector<std::uint8_t>> read(const std::string& account) const override;
    void write(std::span<const std::uint8_t> data, const std::string& account) const override;
    void remove(const std::string& account) const override;

    // For unattended work: never asks the user and never unlocks the keyring.
    // A locked keyring throws `operation` with the interaction-not-allowed status.
    std::optional<std::vector<std::uint8_t>>
    readWithoutUserInteraction(const std::string& account) const;
    // The same for a write: a locked keyring throws before anything is written.
    void writeWithoutUserInteraction(std::span<const std::uint8_t> data,
                                     const std::string& account) const;

    // Not empty, at most 512 UTF-8 bytes, valid UTF-8 without control or
    // format characters (general categories Cc and Cf).
    static bool isValidName(const std::string& name);

private:
    std::string service_;
    Storage storage_;
};

} // namespace halvex
