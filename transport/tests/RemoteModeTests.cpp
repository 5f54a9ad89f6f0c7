/*
 * Checks the reading of nine-character permission text such as `rwxr-xr-x` into mode bits, and the
 * edits that change part of a mode. An edit pairs a mask with the new bits and must leave whatever
 * lies outside the mask as it was.
 */
#include "transport/RemoteMode.h"

#include <gtest/gtest.h>
#include <string_view>

namespace tervalane {
namespace {

// Hands over the bytes in place with their length, so a zero byte inside the text reaches the
// parser and does not end it.
std::optional<std::int64_t> parse(std::string_view text) {
    return RemoteMode::parseSymbols(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(RemoteMode, ParsesSymbols) {
    // A lowercase `s` or `t` means the special bit plus execute, an uppercase one the special bit
    // alone: `rwsr-sr-t` is 07755, `rwSr-Sr-T` is 07644.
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

TEST(RemoteMode, EditsAreValidOnlyWithBitsInsideAMaskOfPermissionBits) {
    // The mask must be non-zero and within 07777, and the bits must lie inside it: with mask 0111,
    // the bit 0200 is outside.
    const struct {
        RemoteMode::Edit edit;
        bool valid;
    } cases[] = {
        {{0777, 0644}, true},   {{07777, 07777}, true}, {{1, 1}, true},
        {{0, 0}, false},        {{010000, 0}, false},   {{-1, 0}, false},
        {{0777, 04000}, false}, {{0111, 0200}, false},  {{0777, -1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.edit.isValid(), c.valid) << std::oct << c.edit.mask << " " << c.edit.bits;
}

TEST(RemoteMode, EditsChangeOnlyTheMaskedBits) {
    // With mask 0777 and bits 0644, mode 04755 keeps its 04000 and becomes 04644.
    const struct {
        RemoteMode::Edit edit;
        std::int64_t mode;
        std::int64_t requested;
    } cases[] = {
        {{0111, 0}, 0755, 0644},      {{07777, 0600}, 04777, 0600},  {{022, 0}, 0777, 0755},
        {{0777, 0644}, 04755, 04644}, {{04000, 04000}, 0755, 04755},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.edit.applied(c.mode), c.requested) << std::oct << c.mode;
}

} // namespace
} // namespace tervalane
