#pragma once

#include "platform/Bytes.h"

#include <string>

namespace tervalane {

// Overwrites a password or answer in memory before its storage is released,
// so no copy of it lingers in freed heap blocks; the text is empty afterwards.
void wipeSecret(std::string& text) noexcept;
void wipeSecret(Bytes& bytes) noexcept;

} // namespace tervalane
