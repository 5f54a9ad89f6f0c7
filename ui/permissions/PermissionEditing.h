#pragma once

#include "transport/RemoteMode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the permissions sheet shows and does, as functions of the reviewed
// modes and the edit the user describes; the sheet holds no other logic.
namespace tervalane::PermissionEditing {

// A checkbox's look for one bit across the edited modes.
enum class BitState { off, on, mixed };

// Each target's mode after the edit, in plan order.
std::vector<std::int64_t> editedModes(const std::vector<std::int64_t>& modes,
                                      const RemoteMode::Edit& edit);
// How many targets the edit changes.
std::int64_t modifiedCount(const std::vector<std::int64_t>& modes, const RemoteMode::Edit& edit);
// Off when no edited mode has the bit (also without any), on when all do.
BitState bitState(const std::vector<std::int64_t>& edited, std::int64_t bit);
// "%04o" when every edited mode is the same, else "Mixed".
std::string placeholder(const std::vector<std::int64_t>& edited);
// Text that is neither empty nor three or four of the bytes 0 to 7.
bool invalidOctal(std::string_view text);
// The edit a change of the octal text makes: none for empty text, the
// previous one for invalid text, else the nine (three digits, special bits
// kept per item) or all twelve bits.
RemoteMode::Edit octalEdit(std::string_view text, const RemoteMode::Edit& previous);
// A click on a checkbox shown in the given state: on clears the bit on every
// target, off or mixed sets it.
RemoteMode::Edit clickedEdit(const RemoteMode::Edit& edit, std::int64_t bit, BitState shown);

} // namespace tervalane::PermissionEditing
