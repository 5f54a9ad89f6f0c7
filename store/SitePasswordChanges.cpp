#include "store/SitePasswordChanges.h"

#include "platform/SecretText.h"

namespace tervalane {

SitePasswordChanges::~SitePasswordChanges() {
    for (Earlier& change : changed_)
        if (change.contents)
            wipeSecret(*change.contents);
}

void SitePasswordChanges::write(const std::string& account, std::string_view password) {
    Earlier earlier{account, vault_.read(account)};
    vault_.write(byteView(password), account);
    changed_.push_back(std::move(earlier));
}

void SitePasswordChanges::remove(const std::string& account) {
    Earlier earlier{account, vault_.read(account)};
    vault_.remove(account);
    // Nothing was there, so there is nothing to put back.
    if (earlier.contents)
        changed_.push_back(std::move(earlier));
}

bool SitePasswordChanges::putBack() const noexcept {
    bool restored = true;
    for (auto change = changed_.rbegin(); change != changed_.rend(); ++change) {
        try {
            if (change->contents)
                vault_.write(*change->contents, change->account);
            else
                vault_.remove(change->account);
        } catch (...) {
            restored = false;
        }
    }
    return restored;
}

} // namespace tervalane
