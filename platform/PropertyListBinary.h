#pragma once

#include "platform/PropertyList.h"

#include <string_view>

namespace tervalane::platform {

inline constexpr std::string_view binaryPropertyListMagic = "bplist00";

// Reads a binary property list ("bplist00"). Every offset, length and
// reference is checked against the file before it is followed; nesting deeper
// than propertyListMaximumDepth, a reference cycle, null and UID objects,
// integers beyond 64 signed bits and duplicate keys are refused. Shared
// objects are copied, so the decoded size is capped as well. Throws
// PropertyListError (unreadable).
PropertyListValue readBinaryPropertyList(std::string_view bytes);

} // namespace tervalane::platform
