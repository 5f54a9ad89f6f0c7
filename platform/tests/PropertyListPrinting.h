#pragma once

#include "platform/PropertyListXML.h"

#include <ostream>

namespace tervalane::platform {

// Lets GoogleTest show a value that differs as its property-list text.
inline void PrintTo(const PropertyListValue& value, std::ostream* out) {
    try {
        *out << "\n" << writeXMLPropertyList(value);
    } catch (const PropertyListError& error) {
        *out << "(a value without a property-list text: " << error.detail() << ")";
    }
}

} // namespace tervalane::platform
