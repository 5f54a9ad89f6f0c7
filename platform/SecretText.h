#pragma once

#include "platform/Bytes.h"

#include <string>
#include <string_view>

namespace tervalane {

// Overwrites a secret's bytes in memory before their storage is released, so
// no copy of them lingers in freed heap blocks; empty afterwards.
void wipeSecret(Bytes& bytes) noexcept;

// A password or an answer: its bytes are wiped whenever it lets go of them,
// when it goes away, is assigned over or is moved from, so that neither freed
// heap blocks nor a reused buffer keep any of an earlier secret.
class SecretText {
public:
    SecretText() = default;
    // Takes the text's storage and wipes what the moved-from string kept.
    SecretText(std::string&& text) noexcept;
    SecretText(const char* text) : text_(text) {}
    explicit SecretText(std::string_view text) : text_(text) {}
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText();

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const SecretText&, const SecretText&) = default;
    friend bool operator==(const SecretText& secret, std::string_view text) {
        return secret.text_ == text;
    }
    friend bool operator==(const SecretText& secret, const char* text) {
        return secret.text_ == text;
    }

private:
    std::string text_;
};

} // namespace tervalane
