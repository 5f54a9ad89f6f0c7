#include "platform/SecretText.h"

#include <string.h>

namespace tervalane {

void wipeSecret(std::string& text) noexcept {
    // The whole capacity, not just the current size: a shortened text keeps
    // its earlier bytes behind its end.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void wipeSecret(Bytes& bytes) noexcept {
    bytes.resize(bytes.capacity());
    explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace tervalane
