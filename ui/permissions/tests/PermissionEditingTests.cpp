/*
 * Checks the arithmetic behind the permission boxes and the octal field, with no widget or server
 * involved. An Edit is a mask of bits to force plus the values to force them to; editedModes
 * applies it to the current modes, and bitState and placeholder turn the outcome into what a box
 * and the field show. clickedEdit and octalEdit each build the next Edit from the previous one, so
 * a case can chain them the way a user would.
 */
#include "ui/permissions/PermissionEditing.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using namespace PermissionEditing;
using Edit = RemoteMode::Edit;

TEST(PermissionEditing, BoxesShowOnOffOrMixedFromTheEditedModes) {
    const std::vector<std::int64_t> modes{0644, 0600, 0644};
    const auto edited = editedModes(modes, {});
    const struct {
        std::int64_t bit;
        BitState state;
    } cases[] = {
        {0400, BitState::on},    {0200, BitState::on},   {0100, BitState::off},
        {0040, BitState::mixed}, {0020, BitState::off},  {0004, BitState::mixed},
        {0001, BitState::off},   {04000, BitState::off},
    };
    // Group read, 0040, is set in 0644 but not in 0600, so its box is mixed; 0020 is in none of
    // the three modes, so its box is off.
    for (const auto& c : cases)
        EXPECT_EQ(bitState(edited, c.bit), c.state) << std::oct << c.bit;
    EXPECT_EQ(placeholder(edited), "Mixed");
    EXPECT_EQ(placeholder({}), "Mixed");
    EXPECT_EQ(bitState({}, 0400), BitState::off);
}

TEST(PermissionEditing, AClickSetsOrClearsTheBitOnEveryTarget) {
    const std::vector<std::int64_t> same{0755, 0755};
    Edit edit = clickedEdit({}, 0020, bitState(editedModes(same, {}), 0020));
    EXPECT_EQ(placeholder(editedModes(same, edit)), "0775");
    EXPECT_EQ(modifiedCount(same, edit), 2);

    const std::vector<std::int64_t> mixed{0644, 0600};
    edit = clickedEdit({}, 0004, BitState::mixed);
    EXPECT_EQ(editedModes(mixed, edit), (std::vector<std::int64_t>{0644, 0604}));
    // Mask 0404 takes 0644 to 0240, and bits 0004 then make it 0244; 0600 ends at 0204 the same
    // way.
    edit = clickedEdit(edit, 0400, BitState::on);
    EXPECT_EQ(editedModes(mixed, edit), (std::vector<std::int64_t>{0244, 0204}));
    EXPECT_EQ(edit, (Edit{.mask = 0404, .bits = 0004}));

    // Digits first, then a special box: the digits' edit stays underneath.
    edit = clickedEdit(octalEdit("700", {}), 01000, BitState::off);
    // The digits gave mask 0777 and bits 0700; the box adds 01000 to both.
    EXPECT_EQ(edit, (Edit{.mask = 01777, .bits = 01700}));
}

TEST(PermissionEditing, OctalTextTakesThreeOrFourDigitsAndKeepsTheEditOtherwise) {
    const Edit previous{.mask = 0020, .bits = 0020};
    const struct {
        const char* text;
        bool invalid;
        Edit edit;
    } cases[] = {
        {"", false, {}},
        {"755", false, {.mask = 0777, .bits = 0755}},
        {"0644", false, {.mask = 07777, .bits = 0644}},
        {"4755", false, {.mask = 07777, .bits = 04755}},
        {"75", true, previous},
        {"8", true, previous},
        {"+755", true, previous},
        {"789", true, previous},
        {"12345", true, previous},
        {"\xd9\xa7\xd9\xa5", true, previous},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalidOctal(c.text), c.invalid) << c.text;
        EXPECT_EQ(octalEdit(c.text, previous), c.edit) << c.text;
    }
    // Three digits keep each item's special bits.
    EXPECT_EQ(editedModes({04711, 0600}, octalEdit("755", {})),
              (std::vector<std::int64_t>{04755, 0755}));
}

TEST(PermissionEditing, OnlyTargetsWhoseModeChangesAreCounted) {
    const std::vector<std::int64_t> modes{0644, 0644, 0600};
    // Only the 0600 target differs from 0644.
    EXPECT_EQ(modifiedCount(modes, octalEdit("644", {})), 1);
    EXPECT_EQ(modifiedCount({0644, 0644}, octalEdit("0644", {})), 0);
    EXPECT_EQ(modifiedCount(modes, {}), 0);
    EXPECT_EQ(modifiedCount({}, octalEdit("777", {})), 0);
}

} // namespace
} // namespace tervalane
