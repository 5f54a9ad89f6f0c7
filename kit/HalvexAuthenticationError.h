#pragma once

#include <exception>
#include <string>

namespace halvex {

// The failures of a web sign-in and of a callback that is not accepted.
class HalvexAuthenticationError : public std::exception {
public:
    enum class Case { callbackRejected, unavailable, alreadySigningIn };

    explicit HalvexAuthenticationError(Case kind);

    Case kind() const { return kind_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const HalvexAuthenticationError& a, const HalvexAuthenticationError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
    std::string text_;
};

} // namespace halvex
