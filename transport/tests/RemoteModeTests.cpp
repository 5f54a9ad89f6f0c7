#include "transport/RemoteMode.h"

#include <gtest/gtest.h>
#include <string_view>

namespace tervalane {
namespace {

std::optional<std::int64_t> parse(std::string_view text) {
    return RemoteMode::parseSymbols(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(RemoteMode, ParsesSymbols) {
    const struct {
        std::string_view text;
        std::optional<std::int64_t> mode;
    } cases[] = {
        {"rwxr-xr-x", 0755},
        {"rw-r--r--", 0644},
        {"---------", 0},
        {"rwsr-sr-t", 07755},
        {"rwSr-Sr-T", 07644},
        {"--s--s--t", 07111},
        // Wrong lengths, letter case or positions give no value.
        {"rwxr-xr-", std::nullopt},
        {"rwxr-xr-xx", std::nullopt},
        {"", std::nullopt},
        {"RWXR-XR-X", std::nullopt},
        {"rwxr-xr-s", std::nullopt},
        {"swxr-xr-x", std::nullopt},
        {"rwtr-xr-x", std::nullopt},
        {std::string_view("rwxr-xr-\0", 9), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text), c.mode) << c.text;
}

} // namespace
} // namespace tervalane
