/*
 * Accepts absolute, printable paths of at most 8192 bytes; empty text fails.
 */
#include "store/LocalPlacePath.h"

#include "platform/Unicode.h"

namespace tervalane {

bool validLocalPlacePath(std::string_view path) {
    return path.starts_with('/') && unicode::isSizedPrintableText(path, 8192);
}

} // namespace tervalane
