/*
 * Turns a failed read into a DecodingError naming the key and expectation.
 */
#include "platform/JsonCoding.h"

namespace tervalane::json {

void fail(std::string_view key, std::string_view expectation) {
    throw DecodingError("\"" + std::string(key) + "\" must be " + std::string(expectation));
}

} // namespace tervalane::json
