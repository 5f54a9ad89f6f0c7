#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// The readable backtrace of a crash's frames file (the addresses the signal
// handler took, an empty line, then the crashed process's memory map), made
// in this healthy process. One line per address: its number, the module's
// file name without its folder, the offset into that module, and the
// demangled function when the module on disk is still the file that was
// mapped (same device and inode); offsets only otherwise. Full paths never
// appear. Nothing for content that is not such a file.
std::optional<std::string> symbolizedBacktrace(std::string_view frames);

} // namespace halvex
