#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// A UUID; its text form is upper-case hexadecimal with hyphens (8-4-4-4-12),
// the form stored keys and comparisons use.
class Uuid {
public:
    using Octets = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    constexpr explicit Uuid(const Octets& octets) : octets_(octets) {}

    // A random (version 4) UUID from getrandom(2).
    static Uuid random();
    // Accepts either letter case, as the platform's UUID parser does.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Octets& octets() const { return octets_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Octets octets_{};
};

} // namespace tervalane
