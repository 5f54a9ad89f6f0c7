#pragma once

#include <QString>
#include <cstdint>

namespace tervalane {

// A byte count as the file lists show it, in decimal units (1 KB = 1000
// bytes): "Zero KB", "1 byte", "999 bytes", "12 KB", "1.5 MB", "2.34 GB".
// Kilobytes are whole numbers, megabytes carry one decimal and larger units
// two, trailing zeros dropped; numbers follow the default QLocale. A negative
// count reads like its magnitude with a minus sign.
QString byteCountText(std::int64_t bytes);

} // namespace tervalane
