/*
 * Checks the conversion between the raw bytes of a server's filename and the text shown for it, in
 * both directions and for each supported encoding. Bytes that cannot be shown become an escape
 * such as [bytes:E9], and reading that text must give the same bytes back, so that a listed name
 * can be used in a later request. Further tests cover URL components, the choice of a free name
 * for a copy within a byte limit, and the JSON form. No server is involved: most tests walk a
 * table of inputs and expected results.
 */
#include "ErrorMatchers.h"
#include "transport/FTPFilenameEncoding.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;
using testing::thrownCase;

const FTPFilenameEncoding utf8 = FTPFilenameEncoding::utf8;
const FTPFilenameEncoding latin1 = FTPFilenameEncoding::latin1;
const FTPFilenameEncoding windows1252 = FTPFilenameEncoding::windows1252;

// The cast matters where char is signed: '\xE9' is then negative and becomes the byte E9 again.
// The parentheses make count copies; braces would make a name of two bytes.
Bytes repeated(std::size_t count, char c) {
    return Bytes(count, static_cast<std::uint8_t>(c));
}

TEST(FTPFilenameEncoding, EveryAcceptableNameRoundTripsInEveryEncoding) {
    for (const FTPFilenameEncoding encoding : FTPFilenameEncoding::allCases()) {
        // Starts at 0x20 because control bytes are refused; the slash and 0x7F are skipped below
        // for the same reason. The counter is an int, since a byte could never exceed 0xFF and the
        // loop would not end.
        for (int value = 0x20; value <= 0xFF; ++value) {
            const auto byte = static_cast<std::uint8_t>(value);
            if (byte == '/' || byte == 0x7F)
                continue;
            // The byte is tried last, first and on both sides of a dot. The 0xA9 after it
            // completes a valid UTF-8 character for some lead bytes, such as C3 A9 for é. When the
            // byte is itself a dot, the third name is three dots, which is allowed.
            for (const Bytes& name :
                 {Bytes{'a', byte}, Bytes{byte, 0xA9}, Bytes{byte, '.', byte}}) {
                const std::string shown = encoding.display(name);
                EXPECT_EQ(encoding.bytes(shown), name) << encoding.rawValue() << " " << shown;
            }
        }
        // Names that look like escapes, hidden names, byte-order marks and the
        // longest allowed name come back unchanged too.
        for (const Bytes& name : {bytesOf("[bytes:41]"), bytesOf(".[bytes:2E]"), Bytes{0x2E, 0xFF},
                                  Bytes{0xEF, 0xBB, 0xBF, 'x'}, Bytes{0xC2, 0x85},
                                  repeated(1024, '\xE9'), repeated(1024, 'a')}) {
            EXPECT_EQ(encoding.bytes(encoding.display(name)), name) << encoding.rawValue();
        }
    }
}

TEST(FTPFilenameEncoding, DisplaysNamesOrTheirEscapes) {
    struct Row {
        FTPFilenameEncoding encoding;
        Bytes bytes;
        std::string_view shown;
    };
    // An escape replaces the whole name, in capital hex digits. A name that begins with a dot
    // keeps one in front so that it still reads as hidden, and the dot is repeated inside as 2E. A
    // real name that looks like an escape is escaped itself, from 5B for its bracket on, so the
    // two cannot be confused. Windows-1252 assigns 0x80 and 0x9F but leaves 0x81 and 0x9D without
    // a character.
    const Row rows[] = {
        {utf8, bytesOf("caf\xC3\xA9"), "caf\xC3\xA9"},
        {utf8, {0xE9}, "[bytes:E9]"},
        {utf8, {0x2E, 0xFF}, ".[bytes:2EFF]"},
        {utf8, bytesOf("[bytes:41]"), "[bytes:5B62797465733A34315D]"},
        {utf8, {0xC2, 0x85}, "[bytes:C285]"}, // an encoded C1 control
        {FTPFilenameEncoding::automatic, {0xE9}, "[bytes:E9]"},
        {latin1, {0xE9}, "\xC3\xA9"},
        {latin1, {0x85}, "[bytes:85]"},
        {windows1252, {0x80}, "\xE2\x82\xAC"},
        {windows1252, {0x9F}, "\xC5\xB8"},
        {windows1252, {0x81}, "[bytes:81]"},
        {windows1252, {0x9D}, "[bytes:9D]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.encoding.display(row.bytes), row.shown) << row.encoding.rawValue();
}

TEST(FTPFilenameEncoding, RefusesUnsafeServerNames) {
    // The last name is 1025 bytes, one over the limit of 1024 that the round trip test accepts.
    for (const Bytes& name :
         {Bytes{}, Bytes{'.'}, Bytes{'.', '.'}, bytesOf("a/b"), Bytes{'a', '\n'}, Bytes{'a', 0x7F},
          Bytes{0x00}, repeated(1025, 'a')}) {
        for (const FTPFilenameEncoding encoding : FTPFilenameEncoding::allCases())
            EXPECT_EQ(thrownCase([&] { encoding.display(name); }), Case::unsafeName);
    }
    // Only one or two dots have a special meaning in a path; three are an ordinary name.
    EXPECT_NO_THROW(FTPFilenameEncoding::validate(bytesOf("...")));
}

TEST(FTPFilenameEncoding, ConvertsTypedNamesToServerBytes) {
    struct Row {
        FTPFilenameEncoding encoding;
        std::string_view name;
        // Each row sets either the bytes or the error, and the loop picks its check by which one
        // is there.
        std::optional<Bytes> bytes;
        std::optional<Case> error;
    };
    // An escape is accepted only in the form display would give: capital digits, in pairs, at
    // least one pair, and only where it is needed. That keeps one spelling per name. Once decoded
    // it still has to be a permitted name, so 2F fails as a slash. Typed characters map to the
    // site's encoding: in Windows-1252 the euro sign is byte 80, so U+0080 has no byte left, while
    // U+0081 takes the unassigned byte 81.
    const Row rows[] = {
        {utf8, "[bytes:E9]", Bytes{0xE9}, {}},
        {utf8, ".[bytes:2EFF]", Bytes{0x2E, 0xFF}, {}},
        {utf8, "[bytes:e9]", {}, Case::filenameEncoding},
        {utf8, "[bytes:E]", {}, Case::filenameEncoding},
        {utf8, "[bytes:]", {}, Case::filenameEncoding},
        {utf8, "[bytes:E9", {}, Case::filenameEncoding},
        {utf8, "[bytes:41]", {}, Case::filenameEncoding},   // plain ASCII needs no escape
        {utf8, "[bytes:2EFF]", {}, Case::filenameEncoding}, // must be the hidden form
        {utf8, "[bytes:E9 ]", {}, Case::filenameEncoding},
        {utf8, "[bytes:2F]", {}, Case::unsafeName},
        {utf8, "a/b", {}, Case::unsafeName},
        {utf8, "\xE9", {}, Case::filenameEncoding}, // text that is not UTF-8
        {latin1, "\xC3\xA9", Bytes{0xE9}, {}},
        {latin1, "\xE2\x82\xAC", {}, Case::filenameEncoding},
        {latin1, "\xC2\x85", Bytes{0x85}, {}},
        {windows1252, "\xE2\x82\xAC", Bytes{0x80}, {}},
        {windows1252, "\xC2\x81", Bytes{0x81}, {}},
        {windows1252, "\xC2\x80", {}, Case::filenameEncoding},
        {windows1252, "\xC3\xA9", Bytes{0xE9}, {}},
        {windows1252, "[bytes:81]", Bytes{0x81}, {}},
    };
    for (const Row& row : rows) {
        if (row.bytes)
            EXPECT_EQ(row.encoding.bytes(row.name), *row.bytes) << row.name;
        else
            EXPECT_EQ(thrownCase([&] { row.encoding.bytes(row.name); }), row.error) << row.name;
    }
    // 2048 digits decode to 1024 bytes, the longest name allowed. Two more digits make 1025, which
    // is refused as a faulty escape and not as an unsafe name.
    EXPECT_EQ(utf8.bytes("[bytes:" + std::string(2048, 'E') + "]"), repeated(1024, '\xEE'));
    EXPECT_EQ(thrownCase([&] { utf8.bytes("[bytes:" + std::string(2050, 'E') + "]"); }),
              Case::filenameEncoding);
}

TEST(FTPFilenameEncoding, SpellsLocalNamesAsTheServerWillShowThem) {
    EXPECT_EQ(latin1.spellingForLocalName("r\xC3\xA9sum\xC3\xA9"), "r\xC3\xA9sum\xC3\xA9");
    // Left as typed, this name would be refused by bytes(), which reads it as an escape of plain
    // ASCII.
    EXPECT_EQ(utf8.spellingForLocalName("[bytes:41]"), "[bytes:5B62797465733A34315D]");
    // Latin-1 has no euro sign, and the name must fail instead of having a character replaced.
    EXPECT_EQ(thrownCase([&] { latin1.spellingForLocalName("\xE2\x82\xAC"); }),
              Case::filenameEncoding);
    EXPECT_EQ(thrownCase([&] { utf8.spellingForLocalName(".."); }), Case::unsafeName);
}

TEST(FTPFilenameEncoding, PercentEncodesUrlComponents) {
    // The slash becomes %2F, so a name cannot split into two path components. The tilde needs no
    // encoding.
    EXPECT_EQ(FTPFilenameEncoding::percentEncoded(bytesOf("a b/c~")), "a%20b%2Fc~");
    EXPECT_EQ(FTPFilenameEncoding::percentEncoded({0xE9}), "%E9");
    // Hex digits are read in either case, although encoding writes capitals. This is looser than
    // the name escapes above, which take capitals only.
    EXPECT_EQ(FTPFilenameEncoding::bytesFromURLComponent("a%20b"), bytesOf("a b"));
    EXPECT_EQ(FTPFilenameEncoding::bytesFromURLComponent("%e9"), Bytes{0xE9});
    EXPECT_EQ(FTPFilenameEncoding::bytesFromURLComponent("%E9"), Bytes{0xE9});
    EXPECT_EQ(FTPFilenameEncoding::bytesFromURLComponent(""), Bytes{});
    // Each of these has a percent sign that is not followed by two hex digits.
    for (const std::string_view broken : {"100%", "%G1", "%4", "a%"})
        EXPECT_EQ(thrownCase([&] { FTPFilenameEncoding::bytesFromURLComponent(broken); }),
                  Case::unsafeName)
            << broken;
}

TEST(FTPFilenameEncoding, FindsCopyNamesOnTheServerBytes) {
    struct Row {
        FTPFilenameEncoding encoding;
        std::string name;
        CanonicalTextSet occupied;
        std::string copy;
    };
    // Numbering starts at 2 and goes before the last extension, but a dot at the very start or end
    // of a name does not begin one. For an escaped name the suffix joins the escaped bytes as 20
    // 28 32 29. A long stem is cut so that the result has 255 bytes: 251 letters and the 4 of "
    // (2)".
    const Row rows[] = {
        {utf8, "report.pdf", {}, "report (2).pdf"},
        {utf8, "report.pdf", {"report (2).pdf"}, "report (3).pdf"},
        {utf8, "archive.tar.gz", {}, "archive.tar (2).gz"},
        {utf8, ".profile", {}, ".profile (2)"},
        {utf8, "notes.", {}, "notes. (2)"},
        {utf8, ".[bytes:2EFF]", {}, ".[bytes:2EFF20283229]"},
        // Occupied names compare by canonical equivalence.
        {utf8, "cafe\xCC\x81", {"caf\xC3\xA9 (2)"}, "cafe\xCC\x81 (3)"},
        {utf8, std::string(300, 'a'), {}, std::string(251, 'a') + " (2)"},
        {latin1, std::string(300, 'a'), {}, std::string(251, 'a') + " (2)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.encoding.availableCopyName(row.name, row.occupied), row.copy) << row.name;
}

TEST(FTPFilenameEncoding, ShortensCopyNamesWithinTheirLimits) {
    // Under UTF-8 the stem loses whole characters: "é" written decomposed is
    // three bytes that must go together.
    const std::string decomposedE = "e\xCC\x81";
    std::string stem;
    // Ends at 261 bytes, 87 groups of three, which is over the limit.
    while (stem.size() < 260)
        stem += decomposedE;
    const std::string copy = utf8.availableCopyName(stem, {});
    // 255 less the 4 bytes of the suffix leaves 251, and 83 whole groups of three fill 249 of
    // them. Cutting at 251 would split a letter.
    EXPECT_EQ(copy, stem.substr(0, 249) + " (2)");

    // Latin-1 cuts at the byte: 251 two-byte "é" in UTF-8 become 251 bytes.
    const std::string latinStem = [] {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "\xC3\xA9";
        return text;
    }();
    EXPECT_EQ(latin1.availableCopyName(latinStem, {}), latinStem.substr(0, 502) + " (2)");

    // The extension is never shortened. With its dot it takes 250 bytes, so a one-letter stem and
    // a 4-byte suffix reach exactly 255, and the numbers 2 to 9 fit.
    const std::string extension250 = "a." + std::string(249, 'x');
    CanonicalTextSet taken;
    for (int n = 2; n <= 9; ++n) {
        const std::string copyName = utf8.availableCopyName(extension250, taken);
        EXPECT_EQ(copyName, "a (" + std::to_string(n) + ")." + std::string(249, 'x'));
        taken.insert(copyName);
    }
    // The suffix " (10)" needs 5 bytes, which leaves no room for any stem, so the search fails.
    // The next case has an extension of 251 bytes and lacks room from the start.
    EXPECT_EQ(thrownCase([&] { utf8.availableCopyName(extension250, taken); }), Case::unsafeName);
    EXPECT_EQ(thrownCase([&] { utf8.availableCopyName("a." + std::string(250, 'x'), {}); }),
              Case::unsafeName);
}

TEST(FTPFilenameEncoding, GivesUpWhenEveryCopyNameIsTaken) {
    CanonicalTextSet taken;
    // Takes the numbers 2 to 10001, which is 10000 names and all that are tried. The second half
    // frees 10001 to show that it is still offered.
    for (int n = 2; n <= 10001; ++n)
        taken.insert("f (" + std::to_string(n) + ")");
    EXPECT_EQ(thrownCase([&] { utf8.availableCopyName("f", taken); }), Case::destinationExists);
    taken = {};
    for (int n = 2; n <= 10000; ++n)
        taken.insert("f (" + std::to_string(n) + ")");
    EXPECT_EQ(utf8.availableCopyName("f", taken), "f (10001)");
}

TEST(FTPFilenameEncoding, CodesAsItsExactRawValue) {
    // Raw values match exactly: a different case or a shortened name is not recognised.
    EXPECT_EQ(FTPFilenameEncoding::fromRawValue("UTF-8"), utf8);
    EXPECT_EQ(FTPFilenameEncoding::fromRawValue("utf-8"), std::nullopt);
    EXPECT_EQ(FTPFilenameEncoding::fromRawValue("UTF"), std::nullopt);
    EXPECT_EQ(nlohmann::ordered_json(windows1252).dump(), "\"Windows-1252\"");
    EXPECT_EQ(nlohmann::json::parse("\"Automatic (UTF-8)\"").get<FTPFilenameEncoding>(),
              FTPFilenameEncoding::automatic);
    // A wrong spelling, an unknown name and a value that is not a string must all end in the
    // project's own decoding error.
    for (const std::string_view bad : {"\"automatic\"", "\"ISO-8859\"", "1"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<FTPFilenameEncoding>(), json::DecodingError);
    std::vector<std::string_view> order;
    for (const FTPFilenameEncoding encoding : FTPFilenameEncoding::allCases())
        order.push_back(encoding.rawValue());
    // Pins the order of allCases as well as the spellings, so adding or moving an encoding has to
    // be matched here.
    EXPECT_EQ(order, (std::vector<std::string_view>{"Automatic (UTF-8)", "UTF-8", "ISO-8859-1",
                                                    "Windows-1252"}));
}

} // namespace
} // namespace tervalane
