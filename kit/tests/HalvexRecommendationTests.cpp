/*
 * Exercises product recommendations from the single record up to the shipped bundle: the rules for
 * a record, the catalog that loads records, the filter that picks what a product may offer, the
 * search for the resource folder and the check of PNG files. Outcomes are compared as text,
 * because refusal() turns a call into one string and a table row can then name the message it
 * expects. Catalog tests write JSON from entry() or catalogOf() into a temporary Bundle and load
 * it from disk, so decoding, catalog limits and record rules run together.
 */
#include "kit/HalvexError.h"
#include "kit/HalvexRecommendation.h"
#include "kit/HalvexRecommendationCatalog.h"
#include "kit/HalvexRecommendationPNG.h"
#include "kit/HalvexRecommendationResources.h"
#include "kit/HalvexWebsiteURL.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace halvex;
namespace fs = std::filesystem;
using Artwork = HalvexRecommendationArtworkBundle;

namespace {

// Built from the kit's own host name, so the accepted pages stay on the host that the kit checks
// against.
const std::string site = "https://" + std::string(HalvexWebsiteURL::webHost());
const std::string invalidText = "A recommendation has an invalid name or description.";
const std::string invalidImage = "A recommendation must name a bundled image resource.";
const std::string untrusted = "A recommendation must use a trusted Halvex product page.";
const std::string unsupported = "The bundled recommendation catalog has an unsupported format.";
const std::string invalidFamilies = "A recommendation has an invalid product-family mapping.";

// Runs the action and reduces its outcome to one string: "accepted" if it returns, the error's
// description for a HalvexError, "decoder" for a JSON exception, whose wording belongs to the
// library. A HalvexError of another kind than invalid also fails the test here. Other exceptions
// pass through to the test framework.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
        return "accepted";
    } catch (const HalvexError& error) {
        EXPECT_EQ(error.kind(), HalvexError::Case::invalid);
        return error.description();
    } catch (const nlohmann::json::exception&) {
        return "decoder";
    }
}

// Repeats a whole string, which std::string's fill constructor can't do for a character of several
// bytes.
std::string repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// A record that passes every rule. The id doubles as image name and page slug, so it must suit
// those fields too; a test that wants a bad field overwrites it afterwards or passes its own
// families.
nlohmann::json entry(const std::string& id, nlohmann::json families = {"other"}) {
    return {{"id", id},
            {"title", "Product " + id},
            {"summary", "Does things."},
            {"imageResourceName", id},
            {"url", site + "/products/" + id},
            {"productFamilies", std::move(families)}};
}

// A resource bundle in a temporary folder, holding the given catalog.
struct Bundle {
    // Takes raw text, so a test can also store what is no JSON, such as blanks or nothing at all.
    explicit Bundle(const std::string& catalog) {
        fs::create_directories(path / "Recommendations");
        tervalane::testing::writeTextFile(path / "Recommendations" / "Catalog.json", catalog);
    }
    explicit Bundle(const nlohmann::json& catalog) : Bundle(catalog.dump()) {}

    // Must stay above path: members are initialized in the order of declaration, and path is built
    // from this folder.
    tervalane::testing::TemporaryFolder folder;
    fs::path path = fs::path(folder.path()) / "HalvexKit_HalvexKit.bundle";
};

// The ids run p0, p1 and so on, so a duplicate exists only where a test puts one.
nlohmann::json catalogOf(int count) {
    nlohmann::json products = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        products.push_back(entry("p" + std::to_string(i)));
    return {{"formatVersion", 1}, {"products", products}};
}

// Assembles a tiny PNG of 58 bytes: 8 of signature, 25 of IHDR, 13 of IDAT and 12 of IEND. The
// checksums of IHDR and IDAT are zero, so a picture that passes shows that the check doesn't
// depend on them. With endsWithIEND false the last chunk keeps its name but loses its right
// checksum, so only the final four bytes differ.
std::string png(std::uint32_t width, std::uint32_t height, bool endsWithIEND = true) {
    // Big-endian, as PNG stores its numbers: 1024 becomes the bytes 0, 0, 4, 0. The braces build
    // the string from a list of characters, so zero bytes are kept.
    auto be = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The explicit length 5 is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    bytes += be(13) + "IHDR" + be(width) + be(height) + std::string("\x08\x06\0\0\0", 5) + be(0);
    bytes += be(1) + "IDAT" + "x" + be(0);
    bytes += endsWithIEND ? be(0) + "IEND" + "\xae\x42\x60\x82" : be(0) + "IEND" + be(0);
    return bytes;
}

} // namespace

// Each refused row departs from a valid record in one field, so the expected message tells which
// rule caught it.
TEST(HalvexRecommendation, FieldsFollowFourRulesInOrder) {
    const std::string accent = "e\u0301"; // one user-perceived character, two scalars
    struct Case {
        std::string id, title, summary, image, url, outcome;
    };
    // The page for rows that test another field. The last rows vary it: a trailing slash is
    // accepted, while a dot in the slug, a further path part, another folder, a query, a foreign
    // host and plain http are refused.
    const std::string page = site + "/products/slug";
    // Limits are tested on both sides: 80 and 81 for the id, 100 and 101 for the title, 240 and
    // 241 for the summary. The title is counted in user-perceived characters, since 100 accents
    // are 200 scalars and 300 bytes and still pass. An id may hold letters beyond ASCII but no
    // dot, and a title may be neither blank nor contain a zero-width space.
    const Case cases[] = {
        {"notes-2_Ünï", "T", "S", "image", page, "accepted"},
        {"", "T", "S", "image", page, invalidText},
        {std::string(81, 'a'), "T", "S", "image", page, invalidText},
        {std::string(80, 'a'), "T", "S", "image", page, "accepted"},
        {"a.b", "T", "S", "image", page, invalidText},
        {"id", repeated(accent, 100), "S", "image", page, "accepted"},
        {"id", repeated(accent, 101), "S", "image", page, invalidText},
        {"id", " \n ", "S", "image", page, invalidText},
        {"id", "T\u200b", "S", "image", page, invalidText},
        {"id", "T", std::string(240, 's'), "image", page, "accepted"},
        {"id", "T", std::string(241, 's'), "image", page, invalidText},
        {"id", "T", "S", "", page, invalidImage},
        {"id", "T", "S", "..", page, invalidImage},
        {"id", "T", "S", "a/b", page, invalidImage},
        {"id", "T", "S", "a:b", page, invalidImage},
        {"id", "T", "S", "a\tb", page, invalidImage},
        {"id", "T", "S", std::string(161, 'i'), page, invalidImage},
        {"id", "T", "S", "pic.png", site + "/products/slug/", "accepted"},
        {"id", "T", "S", "image", site + "/products/my.slug", untrusted},
        {"id", "T", "S", "image", site + "/products/slug/more", untrusted},
        {"id", "T", "S", "image", site + "/product/slug", untrusted},
        {"id", "T", "S", "image", site + "/products/slug?x=1", untrusted},
        {"id", "T", "S", "image", "https://elsewhere.example/products/slug", untrusted},
        {"id", "T", "S", "image",
         "http://" + std::string(HalvexWebsiteURL::webHost()) + "/products/slug", untrusted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] {
                      HalvexRecommendation::make(c.id, c.title, c.summary, c.image, c.url,
                                                 Artwork::halvexKit);
                  }),
                  c.outcome)
            << c.id << " | " << c.title << " | " << c.image << " | " << c.url;
}

// Covers the limits of the whole document, the family lists and the errors passed on from a single
// record.
TEST(HalvexRecommendationCatalog, LoadsBoundedDocumentsOnly) {
    struct Case {
        std::string name;
        nlohmann::json document;
        std::string outcome;
    };
    auto withFamilies = [](nlohmann::json families) {
        return nlohmann::json{{"formatVersion", 1},
                              {"products", {entry("a", std::move(families))}}};
    };
    nlohmann::json withoutFamilies = catalogOf(1);
    // A missing key surfaces as an exception of the JSON library and not as a refusal worded by
    // the kit, hence the outcome "decoder".
    withoutFamilies["products"][0].erase("productFamilies");
    nlohmann::json repeatedId = catalogOf(2);
    // Only the id is repeated; title, image and page still differ, so the id alone must cause the
    // refusal.
    repeatedId["products"][1]["id"] = "p0";
    nlohmann::json formatTwo = catalogOf(1);
    formatTwo["formatVersion"] = 2;
    nlohmann::json badPage = catalogOf(1);
    // Breaks a rule of the record, not of the catalog, to show that the record's own message
    // reaches the caller of load unchanged.
    badPage["products"][0]["url"] = site + "/products/a/b";
    const Case cases[] = {
        {"64 entries", catalogOf(64), "accepted"},
        {"65 entries", catalogOf(65), unsupported},
        {"format 2", formatTwo, unsupported},
        {"repeated id", repeatedId, unsupported},
        {"no families key", withoutFamilies, "decoder"},
        {"upper case", withFamilies({"Tervalane"}), invalidFamilies},
        {"empty family", withFamilies({""}), invalidFamilies},
        {"81 bytes", withFamilies({std::string(81, 'f')}), invalidFamilies},
        {"80 bytes", withFamilies({std::string(80, 'f')}), "accepted"},
        {"nine", withFamilies({"a", "b", "c", "d", "e", "f", "g", "h", "i"}), invalidFamilies},
        {"none", withFamilies(nlohmann::json::array()), invalidFamilies},
        {"a rule of the record", badPage, untrusted},
    };
    for (const Case& c : cases) {
        // The bundle has to outlive the load, which reads the file from its folder.
        Bundle bundle(c.document);
        EXPECT_EQ(refusal([&] { HalvexRecommendationCatalog::load(bundle.path); }), c.outcome)
            << c.name;
    }

    // One byte over the limit, and only blanks. Since blanks are no JSON either, the message about
    // the size shows that the length is tested before decoding starts.
    Bundle large(std::string(HalvexRecommendationCatalog::largestFile + 1, ' '));
    EXPECT_EQ(refusal([&] { HalvexRecommendationCatalog::load(large.path); }),
              "The bundled recommendation catalog is too large.");
    EXPECT_EQ(refusal([] { HalvexRecommendationCatalog::load(std::nullopt); }),
              "The bundled Halvex recommendation catalog is unavailable.");
    // An empty file is within the size limit and gets as far as the decoder, which finds no value
    // in it.
    Bundle empty(std::string{});
    EXPECT_EQ(refusal([&] { HalvexRecommendationCatalog::load(empty.path); }), "decoder");
}

// Families in a catalog must be lower case, but the product's own family may be written in any
// case. "TerVaLane" therefore matches "tervalane" and removes "mine", while "theirs" names only
// "other" and stays.
TEST(HalvexRecommendationCatalog, FamiliesExcludeInAnyCase) {
    Bundle bundle(nlohmann::json{
        {"formatVersion", 1},
        {"products", {entry("mine", {"tervalane", "other"}), entry("theirs", {"other"})}}});
    const auto items = HalvexRecommendationCatalog::load(bundle.path);
    const HalvexProduct product{.family = "TerVaLane",
                                .distributionChannel = "retail",
                                .allowsProductRecommendations = true};
    const auto offered = HalvexRecommendationCatalog::recommendations(product, items);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].id(), "theirs");
    EXPECT_EQ(offered[0].artworkBundle(), Artwork::halvexKit);
}

// Checks the bundle that comes with the build instead of a temporary one, so it depends on where
// the test program is placed.
TEST(HalvexRecommendationCatalog, TheShippedBundleIsFoundBesideTheProgramAndListsNothing) {
    // The test program is in <build>/tests, like <prefix>/bin.
    const auto bundle = HalvexRecommendationResources::bundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->filename(), "HalvexKit_HalvexKit.bundle");
    EXPECT_EQ(bundle->parent_path().filename(), "tervalane");
    const HalvexProduct retail{
        .family = "other", .distributionChannel = "retail", .allowsProductRecommendations = true};
    EXPECT_TRUE(HalvexRecommendationCatalog::recommendations(retail).empty());
    // One product has the permission but the app store channel, the other the retail channel
    // without the permission being set. Both must get an empty list.
    for (const HalvexProduct& product :
         {HalvexProduct{.distributionChannel = "appstore", .allowsProductRecommendations = true},
          HalvexProduct{.distributionChannel = "retail"}})
        EXPECT_TRUE(HalvexRecommendationCatalog::recommendations(product).empty());
}

// The order of the folders decides, not the suffix: "second" with its .resources folder wins over
// "third" with a .bundle. The relative entry and the plain file in "first" are passed over.
TEST(HalvexRecommendationResources, LocateTakesTheFirstBundleOfAbsoluteFolders) {
    tervalane::testing::TemporaryFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "second" / "HalvexKit_HalvexKit.resources");
    fs::create_directories(root / "third" / "HalvexKit_HalvexKit.bundle");
    // A file of the bundle's name is no bundle.
    fs::create_directories(root / "first");
    tervalane::testing::writeTextFile(root / "first" / "HalvexKit_HalvexKit.bundle", "");
    EXPECT_EQ(HalvexRecommendationResources::locate(
                  {"relative", root / "first", root / "second", root / "third"}),
              root / "second" / "HalvexKit_HalvexKit.resources");
    EXPECT_EQ(HalvexRecommendationResources::locate({root / "first"}), std::nullopt);
}

// The check hands back the file's bytes if they pass and an empty optional otherwise.
TEST(HalvexRecommendationPNG, OnlySquarePicturesWithAnEmptyEndPass) {
    struct Case {
        std::string bytes;
        bool passes;
    };
    // Sides of 16 and 2048 pass while 8 and 4096 don't. The cut at 44 bytes falls inside the
    // checksum of IDAT, so IEND is missing altogether. The GIF row replaces the first six bytes of
    // the signature and keeps the length.
    const Case cases[] = {
        {png(1024, 1024), true},
        {png(16, 16), true},
        {png(2048, 2048), true},
        {png(1024, 512), false},
        {png(8, 8), false},
        {png(4096, 4096), false},
        {png(1024, 1024, false), false},
        {png(64, 64).substr(0, 44), false},
        {"GIF89a" + png(64, 64).substr(6), false},
        {[] {
             auto bytes = png(64, 64);
             // Offset 33 is the end of IHDR (8 + 25). The padding goes there so that the header
             // and the ending stay as they were while the file grows beyond the largest size.
             bytes.insert(33, std::string(HalvexRecommendationPNG::largestFile, '\0'));
             return bytes;
         }(),
         false},
    };
    tervalane::testing::TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        const std::string file = folder.file(std::to_string(index++) + ".png");
        tervalane::testing::writeTextFile(file, c.bytes);
        const auto checked = HalvexRecommendationPNG::checkedBytes(file);
        // The index was already advanced when the file was named, so the row in the failure text
        // is one less.
        EXPECT_EQ(checked.has_value(), c.passes) << index - 1;
        if (checked) {
            EXPECT_EQ(*checked, c.bytes);
        }
    }
    // A file that doesn't exist gives an empty result and no exception.
    EXPECT_FALSE(HalvexRecommendationPNG::checkedBytes(folder.file("missing.png")));
}
