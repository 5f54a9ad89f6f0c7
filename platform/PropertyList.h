#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervalane::platform {

// A property-list date: seconds since 2001-01-01 00:00:00 UTC, as the
// platform's property lists count them.
struct PropertyListDate {
    double secondsSinceReferenceDate = 0;
    friend bool operator==(const PropertyListDate&, const PropertyListDate&) = default;
};

struct PropertyListData {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const PropertyListData&, const PropertyListData&) = default;
};

class PropertyListValue;
using PropertyListArray = std::vector<PropertyListValue>;
using PropertyListDictionary = std::map<std::string, PropertyListValue>;

// One property-list value. The eight kinds stay apart: the integer 1, the
// real 1.0 and true are different values, so whatever is written reads back
// as the same kind. Texts are UTF-8.
class PropertyListValue {
public:
    enum class Kind { text, integer, real, boolean, date, data, array, dictionary };

    PropertyListValue(std::string text) : value_(std::move(text)) {}
    PropertyListValue(const char* text) : value_(std::string(text)) {}
    PropertyListValue(int integer) : value_(std::int64_t{integer}) {}
    PropertyListValue(long integer) : value_(std::int64_t{integer}) {}
    PropertyListValue(long long integer) : value_(std::int64_t{integer}) {}
    PropertyListValue(double real) : value_(real) {}
    PropertyListValue(bool boolean) : value_(boolean) {}
    PropertyListValue(PropertyListDate date) : value_(date) {}
    PropertyListValue(PropertyListData data) : value_(std::move(data)) {}
    PropertyListValue(PropertyListArray array) : value_(std::move(array)) {}
    PropertyListValue(PropertyListDictionary dictionary) : value_(std::move(dictionary)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // Each is the value when it is of that kind, else null.
    const std::string* text() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
    const double* real() const { return std::get_if<double>(&value_); }
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const PropertyListDate* date() const { return std::get_if<PropertyListDate>(&value_); }
    const PropertyListData* data() const { return std::get_if<PropertyListData>(&value_); }
    const PropertyListArray* array() const { return std::get_if<PropertyListArray>(&value_); }
    const PropertyListDictionary* dictionary() const {
        return std::get_if<PropertyListDictionary>(&value_);
    }

    // Deep, by kind and content; two NaN reals are equal so that a stored NaN
    // compares equal to itself when read back.
    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b);

private:
    // The order matches Kind.
    std::variant<std::string, std::int64_t, double, bool, PropertyListDate, PropertyListData,
                 PropertyListArray, PropertyListDictionary>
        value_;
};

// A property list that cannot be read or written. The texts are the ones the
// platform shows for such files.
class PropertyListError : public std::exception {
public:
    enum class Case { unreadable, unwritable };

    PropertyListError(Case kind, std::string detail);

    Case kind() const { return kind_; }
    // What exactly was wrong, for logs and tests; never shown to the user.
    const std::string& detail() const { return detail_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Case kind_;
    std::string detail_;
    std::string text_;
};

// Nesting of arrays and dictionaries allowed in a property list we read or write.
inline constexpr int propertyListMaximumDepth = 128;

// Reads a property list in either format, binary or XML, with the checks of
// readBinaryPropertyList and readXMLPropertyList. Throws PropertyListError.
PropertyListValue readPropertyList(std::string_view bytes);

} // namespace tervalane::platform
