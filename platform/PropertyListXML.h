#pragma once

#include "platform/PropertyList.h"

#include <string>
#include <string_view>

namespace tervalane::platform {

// An XML property list, format version 1.0, with the platform's document type
// line. Dates carry as many fraction digits as they need to read back bit for
// bit. Throws PropertyListError (unwritable) for a text that XML cannot carry
// (invalid UTF-8, NUL or another control character), a non-finite date, a
// year outside 1…9999, a date that no decimal fraction renders exactly (a few
// within the half second before 2001), or nesting deeper than
// propertyListMaximumDepth.
std::string writeXMLPropertyList(const PropertyListValue& value);

// Reads an XML property list. A document type line is accepted but nothing of
// it is loaded: an internal subset, an entity declaration or a reference to an
// undeclared entity is refused, as is nesting deeper than
// propertyListMaximumDepth. Throws PropertyListError (unreadable).
PropertyListValue readXMLPropertyList(std::string_view bytes);

} // namespace tervalane::platform
