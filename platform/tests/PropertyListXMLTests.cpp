/*
 * Checks the XML property-list writer and reader together and apart. Values of many kinds go
 * through writing and reading and must come back equal, documents in other writers' styles must be
 * understood, and malformed ones must be refused as unreadable. Values that XML cannot hold must
 * be refused as unwritable. The header constant serves both as the start of test documents and as
 * the exact start expected of written ones.
 */
#include "platform/PropertyListXML.h"
#include "platform/tests/PropertyListPrinting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tervalane::platform;

namespace {

// Compared byte for byte with the writer's output, so a change to the writer's declarations, even
// in a line break, has to be made here too.
constexpr const char* header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string document(const std::string& body) {
    return std::string(header) + "<plist version=\"1.0\">" + body + "</plist>";
}

// Counts the arrays including the innermost empty one: nested(1) is [] and nested(3) is [[[]]]. A
// depth below 1 also gives [].
PropertyListValue nested(int depth) {
    PropertyListValue value = PropertyListArray{};
    for (int i = 1; i < depth; ++i)
        value = PropertyListArray{value};
    return value;
}

} // namespace

TEST(PropertyListXML, EveryKindSurvivesWritingAndReading) {
    double inf = std::numeric_limits<double>::infinity();
    // An XML parser turns a plain carriage return and line feed into one line feed, so the text
    // survives only if the return is written as a character reference. The deepest value has one
    // array fewer than the limit because the dictionary around it is a level itself.
    PropertyListDictionary all{
        {"text", "a & b < c > d\r\n\ttab  “quoted” ✓ 𝄞"},
        {"empty text", ""},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"tenth", 0.1},
        {"negative zero", -0.0},
        {"huge", 1e300},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinities", PropertyListArray{inf, -inf}},
        {"yes", true},
        {"no", false},
        {"reference date", PropertyListDate{0}},
        {"recent date with a fraction", PropertyListDate{757382400.123456789}},
        {"before the reference date", PropertyListDate{-12345.3}},
        {"year 1", PropertyListDate{-63113904000.0}},
        {"bytes", PropertyListData{{0, 1, 2, 0xFE, 0xFF}}},
        {"no bytes", PropertyListData{}},
        {"empty containers", PropertyListArray{PropertyListArray{}, PropertyListDictionary{}}},
        {"deepest allowed", nested(propertyListMaximumDepth - 1)},
    };
    std::string xml = writeXMLPropertyList(all);
    // The list contains a NaN, so this needs a comparison of PropertyListValue that counts two
    // NaNs as equal, unlike that of double.
    EXPECT_EQ(readXMLPropertyList(xml), PropertyListValue(all));
    EXPECT_EQ(xml.rfind(header, 0), 0u);
    // Doubles of this size lie about 0.00000012 apart, so the later decimals need not match the
    // literal and the check stops after five. 757382400 seconds are the 8766 days from 2001 to
    // 2025.
    EXPECT_NE(xml.find("<date>2025-01-01T00:00:00.12345"), std::string::npos) << xml;
    // A whole second is written without a fraction, and the year is padded to four digits.
    EXPECT_NE(xml.find("<date>0001-01-01T00:00:00Z</date>"), std::string::npos) << xml;
}

TEST(PropertyListXML, ReadsWhatOtherWritersProduce) {
    struct Case {
        std::string body;
        PropertyListValue expected;
    };
    // Blanks around a number and line breaks inside data must be skipped. AAEC decodes to 00 01
    // 02, and /w== to the single byte FF. The date is one minute after the reference date, hence
    // 60.
    const Case cases[] = {
        {"<dict><key>a</key><integer> 42 </integer></dict>", PropertyListDictionary{{"a", 42}}},
        {"<array>\n\t<real>-1.5e3</real>\n\t<real>+infinity</real>\n</array>",
         PropertyListArray{-1500.0, std::numeric_limits<double>::infinity()}},
        {"<data>\n\tAAEC\n\t/w==\n</data>", PropertyListData{{0, 1, 2, 0xFF}}},
        {"<date>2001-01-01T00:01:00Z</date>", PropertyListDate{60}},
        {"<string>&#x263A;&amp;&lt;</string>", "☺&<"},
        {"<true/>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readXMLPropertyList(document(c.body)), c.expected) << c.body;
    // No plist element and no declarations at all.
    EXPECT_EQ(readXMLPropertyList("<string>bare</string>"), PropertyListValue("bare"));
}

TEST(PropertyListXML, RefusesDocumentsThatAreNotPlainPropertyLists) {
    std::string tooDeep;
    // Runs once more than the limit, so the result is one array too deep.
    for (int i = 0; i <= propertyListMaximumDepth; ++i)
        tooDeep = "<array>" + tooDeep + "</array>";
    // The declared entities are refused even when harmless in size: &b; would be just twelve
    // letters. A DOCTYPE that declares an element and no entity is refused as well. Among the
    // values, 9223372036854775808 is 2^63, one above the largest signed integer; 1e400 exceeds a
    // double; 2001 had no 29 February. AAE is not a full group of four, and AA==AA== goes on after
    // its padding.
    const std::string cases[] = {
        // Entities: declared, external, undeclared, exponential.
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string>"
        "</plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&e;</string></plist>",
        std::string(header) + "<plist><string>&undeclared;</string></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
        "<plist><string>&b;</string></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>",
        // Structure.
        document(tooDeep),
        document("<dict><key>a</key></dict>"),
        document("<dict><string>no key</string></dict>"),
        document("<dict><key>a</key><true/><key>a</key><false/></dict>"),
        document("<array><key>a</key></array>"),
        document("<true/><false/>"),
        document(""),
        document("<array>loose text</array>"),
        document("<string><string>inner</string></string>"),
        document("<set/>"),
        document("<true>x</true>"),
        // Values.
        document("<integer>9223372036854775808</integer>"),
        document("<integer>12abc</integer>"),
        document("<integer></integer>"),
        document("<real>1e400</real>"),
        document("<real>one</real>"),
        document("<date>2001-02-29T00:00:00Z</date>"),
        document("<date>2001-01-01T24:00:00Z</date>"),
        document("<date>2001-01-01T00:00:00+01:00</date>"),
        document("<date>2001-01-01 00:00:00Z</date>"),
        document("<data>AAE</data>"),
        document("<data>AA==AA==</data>"),
        document("<data>AA*=</data>"),
        // Not XML.
        "",
        "<plist><string>unclosed</plist>",
        "\xff\xfe<",
    };
    for (const auto& text : cases) {
        try {
            readXMLPropertyList(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Case::unreadable);
            // The description is the same for every cause, so it cannot be used to tell these
            // cases apart.
            EXPECT_EQ(error.description(),
                      "The data couldn’t be read because it isn’t in the correct format.");
        }
    }
}

TEST(PropertyListXML, RefusesToWriteWhatXMLCannotCarry) {
    // C3 starts a two-byte character that is not completed, C0 AF spells a slash in two bytes
    // instead of one, and ED A0 80 encodes the surrogate D800. XML 1.0 has no way to hold NUL or
    // the other control characters here, not even as references. The length 12 keeps the text
    // after the NUL, where a plain literal would end.
    const PropertyListValue cases[] = {
        "bad \xC3 UTF-8",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        std::string("nul \0 inside", 12),
        "bell \x07",
        PropertyListDictionary{{"key \x01", true}},
        PropertyListDate{std::numeric_limits<double>::quiet_NaN()},
        PropertyListDate{-63113904001.0}, // one second before year 1
        nested(propertyListMaximumDepth + 1),
    };
    for (const auto& value : cases) {
        try {
            writeXMLPropertyList(value);
            // Names the kind by its number, which works even for a value that has no readable
            // text.
            ADD_FAILURE() << "written: kind " << static_cast<int>(value.kind());
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Case::unwritable);
        }
    }
}
