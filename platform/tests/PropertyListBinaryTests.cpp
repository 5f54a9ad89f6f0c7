/*
 * Checks the binary property-list reader against three sources: files written by libplist, our own
 * XML turned into binary by libplist, and files assembled byte by byte with Binary. A Binary holds
 * encoded objects, and bytes() puts the header, offset table and trailer around them; its optional
 * fields replace single computed values, which makes one fault in an otherwise valid file.
 * Accepted files are compared by value, while refused ones must throw a PropertyListError of the
 * kind unreadable.
 */
#include "platform/PropertyListBinary.h"
#include "platform/PropertyListXML.h"
#include "platform/tests/PropertyListPrinting.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <plist/plist.h>

using namespace tervalane::platform;

namespace {

// libplist's binary writer, an implementation independent of ours.
std::string libplistBinary(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Built with the length, since binary content holds zero bytes, and copied before libplist's
    // buffer is released.
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    // Callers hand over the tree: it is freed here together with its items, so they must neither
    // use it nor free it afterwards.
    plist_free(root);
    return out;
}

// A binary property list put together object by object, so that each case
// can break one field.
struct Binary {
    Binary() = default;
    // The arguments are positional, so a case that breaks a later field passes the defaults before
    // it, with {} for an optional that is to stay computed.
    Binary(std::vector<std::string> objects, std::uint64_t top = 0, unsigned offsetSize = 1,
           unsigned referenceSize = 1, std::optional<std::uint64_t> count = {},
           std::optional<std::uint64_t> offsetTable = {},
           std::optional<std::uint64_t> firstOffset = {})
        : objects(std::move(objects)), top(top), offsetSize(offsetSize),
          referenceSize(referenceSize), count(count), offsetTable(offsetTable),
          firstOffset(firstOffset) {}

    std::vector<std::string> objects;
    std::uint64_t top = 0;
    unsigned offsetSize = 1;
    unsigned referenceSize = 1;
    // When empty, these three are worked out from the objects in bytes(). When set, they are
    // written as given, even if they contradict the rest of the file.
    std::optional<std::uint64_t> count;
    std::optional<std::uint64_t> offsetTable;
    std::optional<std::uint64_t> firstOffset;

    // Lays out an 8-byte header, the objects, one offset per object and a 32-byte trailer. For the
    // single object 0x09 the object sits at offset 8, the table at 9 holds the byte 08, and the
    // file is 8 + 1 + 1 + 32 = 42 bytes long.
    std::string bytes() const {
        // Writes the lowest size bytes, highest first: 300 in two bytes gives 01 2C. A size of 0
        // gives nothing, which the case with offset size 0 relies on.
        auto bigEndian = [](std::uint64_t value, unsigned size) {
            std::string out;
            for (unsigned i = size; i-- > 0;)
                out += static_cast<char>((value >> (8 * i)) & 0xFF);
            return out;
        };
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& object : objects) {
            offsets.push_back(out.size());
            out += object;
        }
        // Changes the table entry alone; the object stays where it was written. There must be at
        // least one object when this is set.
        if (firstOffset)
            offsets[0] = *firstOffset;
        // Taken before the offsets are appended, so it is the true start of the table even when
        // the trailer is told another.
        std::uint64_t table = out.size();
        for (auto offset : offsets)
            out += bigEndian(offset, offsetSize);
        // The trailer is 6 zero bytes, the two sizes in one byte each, then object count, top
        // object and table position in 8 bytes each.
        out += std::string(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(referenceSize);
        out += bigEndian(count.value_or(objects.size()), 8);
        out += bigEndian(top, 8);
        out += bigEndian(offsetTable.value_or(table), 8);
        return out;
    }
};

// Takes int so that bytes above 0x7F can be listed without a cast, which a braced list of char
// would require.
std::string raw(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

} // namespace

TEST(PropertyListBinary, ReadsWhatLibplistWrites) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "ascii", plist_new_string("plain"));
    // Text outside ASCII is stored as UTF-16, and the last character lies beyond U+FFFF, so it
    // takes a surrogate pair.
    plist_dict_set_item(root, "unicode", plist_new_string("Grüße ✓ 𝄞"));
    plist_t numbers = plist_new_array();
    // These need integers of one, two, four and eight bytes: 300 exceeds 255, 70000 exceeds 65535
    // and 2^40 exceeds 32 bits.
    for (std::uint64_t n : {42ull, 300ull, 70000ull, 1ull << 40})
        plist_array_append_item(numbers, plist_new_uint(n));
    plist_dict_set_item(root, "numbers", numbers);
    plist_dict_set_item(root, "real", plist_new_real(2.5));
    plist_dict_set_item(root, "yes", plist_new_bool(1));
    // The length is explicit because the data starts with a zero byte.
    plist_dict_set_item(root, "data", plist_new_data("\x00\x01\xFF", 3));
    // Seconds and microseconds since the start of 2001, so 60 and 500000 must read as 60.5.
    plist_dict_set_item(root, "date", plist_new_date(60, 500000));
    plist_t inner = plist_new_dict();
    // Repeats a key and text of the top level, so they must read alike whether the writer stores
    // equal objects once or twice.
    plist_dict_set_item(inner, "ascii", plist_new_string("plain"));
    plist_t list = plist_new_array();
    // Appending and setting hand the item to its container, which is why freeing the root is
    // enough.
    plist_array_append_item(list, inner);
    plist_array_append_item(list, plist_new_array());
    plist_dict_set_item(root, "nested", list);

    PropertyListDictionary expected{
        {"ascii", "plain"},
        {"unicode", "Grüße ✓ 𝄞"},
        {"numbers", PropertyListArray{42, 300, 70000, std::int64_t{1} << 40}},
        {"real", 2.5},
        {"yes", true},
        {"data", PropertyListData{{0, 1, 0xFF}}},
        {"date", PropertyListDate{60.5}},
        {"nested",
         PropertyListArray{PropertyListDictionary{{"ascii", "plain"}}, PropertyListArray{}}},
    };
    std::string bytes = libplistBinary(root);
    EXPECT_EQ(readBinaryPropertyList(bytes), PropertyListValue(expected));
    EXPECT_EQ(readPropertyList(bytes), PropertyListValue(expected));
}

// Our XML, read by libplist and written as binary, reads back as what we wrote.
TEST(PropertyListBinary, OurXMLSurvivesAnotherImplementation) {
    // The message holds characters that XML must escape as well as curly quotes outside ASCII, so
    // both escaping and encoding have to be understood by the other parser.
    PropertyListDictionary settings{
        {"CheckUpdatesAtStartup", false},
        {"SoftwareUpdateLastCheck", PropertyListDate{757382400}},
        {"SoftwareUpdateLastMsg", "“Quoted” & <escaped>"},
        {"Columns", PropertyListArray{PropertyListDictionary{{"width", 120}, {"scale", 1.25}}}},
        {"Bookmark", PropertyListData{{1, 2, 3, 4, 5}}},
    };
    std::string xml = writeXMLPropertyList(settings);
    plist_t parsed = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &parsed);
    // Stops here if libplist rejects the XML, before a null tree is passed on to be written.
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(readBinaryPropertyList(libplistBinary(parsed)), PropertyListValue(settings));
}

TEST(PropertyListBinary, ReadsEveryIntegerAndRealWidth) {
    struct Case {
        std::string object;
        PropertyListValue expected;
    };
    // The low half of a number's marker is the power of two of its width: 0x10 is one byte, 0x13
    // eight, 0x14 sixteen. One byte of FF is unsigned and gives 255, while eight of them are
    // signed and give -1. A sixteen-byte integer is accepted if its value fits 64 signed bits. The
    // last case is text of two UTF-16 units, D834 and DD1E, which together make one character.
    const Case cases[] = {
        {raw({0x10, 0xFF}), 255},
        {raw({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {raw({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0xFF, 0xFF, 0xFE}),
         -2},
        {raw({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         std::numeric_limits<std::int64_t>::max()},
        {raw({0x22, 0x3F, 0xC0, 0, 0}), 1.5},
        {raw({0x33, 0x41, 0xCD, 0xCD, 0x65, 0x00, 0, 0, 0}), PropertyListDate{1e9}},
        {raw({0x62, 0xD8, 0x34, 0xDD, 0x1E}), "𝄞"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readBinaryPropertyList(Binary{{c.object}}.bytes()), c.expected);
}

TEST(PropertyListBinary, RefusesMalformedOrHostileFiles) {
    std::string valid = Binary{{raw({0x09})}}.bytes();
    // Shows that the unbroken file is read; otherwise a reader that refused everything would pass
    // the cases below.
    ASSERT_EQ(readBinaryPropertyList(valid), PropertyListValue(true));

    Binary tooDeep, expanding;
    for (int i = 0; i <= propertyListMaximumDepth; ++i)
        tooDeep.objects.push_back(raw({0xA1, i + 1}));
    tooDeep.objects.push_back(raw({0x09}));
    // Each level refers to the next sixteen times: 16^30 copies of one text.
    for (int i = 0; i < 30; ++i) {
        // 0xAF is an array whose length follows as an integer object, here 0x10 0x10 for sixteen,
        // and then the references in one byte each.
        std::string level = raw({0xAF, 0x10, 0x10});
        level += std::string(16, static_cast<char>(i + 1));
        expanding.objects.push_back(level);
    }
    expanding.objects.push_back(raw({0x5F, 0x10, 0x40}) + std::string(64, 'x'));

    struct Case {
        const char* what;
        std::string bytes;
    };
    // With one object the highest valid index is 0, so a top object of 1 is already out of range.
    // The single object lies at 8 and the table at 9, so a first offset of 9 points into the
    // table. In the duplicate key case 0xD2 announces two entries, followed by key references 1, 1
    // and value references 2, 2. The integer beyond 64 bits is 2^63, one more than the largest
    // signed value.
    const Case cases[] = {
        {"truncated", valid.substr(0, valid.size() - 1)},
        {"wrong magic", "bplist01" + valid.substr(8)},
        {"no room for a trailer", "bplist00"},
        {"offset size 0", Binary{{raw({0x09})}, 0, 0}.bytes()},
        {"no objects", Binary{{raw({0x09})}, 0, 1, 1, 0}.bytes()},
        {"top object beyond the count", Binary{{raw({0x09})}, 1}.bytes()},
        {"count beyond the offset table", Binary{{raw({0x09})}, 0, 1, 1, 1ull << 62}.bytes()},
        {"offset table inside the header", Binary{{raw({0x09})}, 0, 1, 1, {}, 3}.bytes()},
        {"offset table past the trailer", Binary{{raw({0x09})}, 0, 1, 1, {}, 1ull << 40}.bytes()},
        {"object offset into the table", Binary{{raw({0x09})}, 0, 1, 1, {}, {}, 9}.bytes()},
        {"reference out of range", Binary{{raw({0xA1, 0x05})}}.bytes()},
        {"text past its area", Binary{{raw({0x5F, 0x10, 0xFF, 'a', 'b'})}}.bytes()},
        {"length that is no integer", Binary{{raw({0x5F, 0x22, 0, 0, 0, 0})}}.bytes()},
        {"array past its area",
         Binary{{raw({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}}.bytes()},
        {"array containing itself", Binary{{raw({0xA1, 0x00})}}.bytes()},
        {"nesting too deep", tooDeep.bytes()},
        {"exponential sharing", expanding.bytes()},
        {"UID", Binary{{raw({0x80, 0x01})}}.bytes()},
        {"null", Binary{{raw({0x00})}}.bytes()},
        {"integer beyond 64 bits",
         Binary{{raw({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0})}}.bytes()},
        {"integer width 32", Binary{{raw({0x15, 0})}}.bytes()},
        {"real width 1", Binary{{raw({0x20, 0})}}.bytes()},
        {"key that is no text", Binary{{raw({0xD1, 1, 2}), raw({0x10, 1}), raw({0x09})}}.bytes()},
        {"duplicate key", Binary{{raw({0xD2, 1, 1, 2, 2}), raw({0x51, 'a'}), raw({0x09})}}.bytes()},
        {"unpaired surrogate", Binary{{raw({0x61, 0xD8, 0x00})}}.bytes()},
        {"ASCII text with a high byte", Binary{{raw({0x51, 0xC3})}}.bytes()},
    };
    for (const auto& c : cases) {
        try {
            readBinaryPropertyList(c.bytes);
            // Reached when nothing was thrown. It does not end the test, so the remaining cases
            // still run; an exception of another type would leave the loop and fail the test.
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.kind(), PropertyListError::Case::unreadable) << c.what;
        }
    }
}
