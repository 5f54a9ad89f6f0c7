/*
 * Changes site passwords in the keyring while remembering what each item held, so that the changes
 * can be undone. Both kinds of change read first, alter the keyring second and record last;
 * putBack() then walks the record backwards.
 */
#include "store/SitePasswordChanges.h"

namespace tervalane {

namespace {

// The item's earlier contents, kept as a secret that wipes itself.
std::optional<SecretText> earlierContents(const halvex::HalvexSecretStore& vault,
                                          const std::string& account) {
    std::optional<Bytes> item = vault.read(account);
    if (!item)
        return std::nullopt;
    SecretText contents(textView(*item));
    // The raw bytes are a second copy of the password and must be wiped separately from the
    // SecretText.
    wipeSecret(*item);
    return contents;
}

} // namespace

void SitePasswordChanges::write(const std::string& account, std::string_view password) {
    Earlier earlier{account, earlierContents(vault_, account)};
    vault_.write(byteView(password), account);
    changed_.push_back(std::move(earlier));
}

void SitePasswordChanges::remove(const std::string& account) {
    Earlier earlier{account, earlierContents(vault_, account)};
    vault_.remove(account);
    // Nothing was there, so there is nothing to put back.
    if (earlier.contents)
        changed_.push_back(std::move(earlier));
}

bool SitePasswordChanges::putBack() const noexcept {
    bool restored = true;
    // Order matters when an account changed twice: from A to B to C, undoing restores B, then A.
    for (auto change = changed_.rbegin(); change != changed_.rend(); ++change) {
        try {
            if (change->contents)
                vault_.write(byteView(change->contents->text()), change->account);
            else
                vault_.remove(change->account);
        } catch (...) {
            restored = false;
        }
    }
    return restored;
}

} // namespace tervalane
