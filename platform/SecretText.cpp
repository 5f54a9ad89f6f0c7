#include "platform/SecretText.h"

#include <string.h>

namespace tervalane {

namespace {

void wipeSecret(std::string& text) noexcept {
    // The whole capacity, not just the current size: a shortened text keeps
    // its earlier bytes behind its end.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace

void wipeSecret(Bytes& bytes) noexcept {
    bytes.resize(bytes.capacity());
    explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// A moved-from string keeps a short text in its own inline buffer.
SecretText::SecretText(std::string&& text) noexcept : text_(std::move(text)) {
    wipeSecret(text);
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
    wipeSecret(other.text_);
}

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) {
        wipeSecret(text_);
        text_ = other.text_;
    }
    return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipeSecret(text_);
        text_ = std::move(other.text_);
        wipeSecret(other.text_);
    }
    return *this;
}

SecretText::~SecretText() {
    wipeSecret(text_);
}

} // namespace tervalane
