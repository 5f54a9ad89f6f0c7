/*
 * Compares property-list values, words their errors, and picks the reader by the leading bytes:
 * input without the binary magic goes to the XML reader.
 */
#include "platform/PropertyList.h"

#include "platform/PropertyListBinary.h"
#include "platform/PropertyListXML.h"

#include <cmath>

namespace tervalane::platform {

// Arrays and dictionaries compare their elements through this operator too, so the NaN rule holds
// at any depth. Integer 1 and real 1.0 already differ by kind.
bool operator==(const PropertyListValue& a, const PropertyListValue& b) {
    if (a.kind() != b.kind())
        return false;
    if (a.kind() == PropertyListValue::Kind::real) {
        double x = *a.real(), y = *b.real();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a.value_ == b.value_;
}

PropertyListError::PropertyListError(Case kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)),
      text_(kind == Case::unreadable
                ? "The data couldn’t be read because it isn’t in the correct format."
                : "The data couldn’t be written because it isn’t in the correct format.") {}

PropertyListValue readPropertyList(std::string_view bytes) {
    if (bytes.substr(0, binaryPropertyListMagic.size()) == binaryPropertyListMagic)
        return readBinaryPropertyList(bytes);
    return readXMLPropertyList(bytes);
}

} // namespace tervalane::platform
