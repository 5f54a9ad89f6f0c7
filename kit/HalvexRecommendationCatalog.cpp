/*
 * Loads the bundled catalog and picks the entries a product may show. The one-argument
 * recommendations() turns away products that may not recommend, runs load() once for the process,
 * keeps its items or its exception, and hands the items to the overload that filters by family.
 * load() checks the size, format, count and ids of the whole document before it builds an entry,
 * and a single bad entry fails the whole catalog.
 */
#include "kit/HalvexRecommendationCatalog.h"

#include "kit/HalvexError.h"
#include "kit/HalvexRecommendationResources.h"
#include "platform/Unicode.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace halvex {

namespace {

namespace fs = std::filesystem;

const std::string unavailable = "The bundled Halvex recommendation catalog is unavailable.";
const std::string tooLarge = "The bundled recommendation catalog is too large.";
const std::string unsupported = "The bundled recommendation catalog has an unsupported format.";
const std::string invalidFamilies = "A recommendation has an invalid product-family mapping.";

// Capitals are refused because recommendations() looks up a lowercased family: an entry listing
// "ABC" would exclude nobody.
bool isFamily(const std::string& family) {
    if (family.empty() || family.size() > 80)
        return false;
    for (const char c : family)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// At most one byte over the limit, so a larger file is known without reading it.
std::string readBounded(const fs::path& file, std::size_t limit) {
    // The flags keep the descriptor out of programs this process executes and keep a terminal from
    // becoming its controlling terminal.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or the file ends.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(), "read " + file.string());
        }
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    ::close(descriptor); // a failure to close changes nothing read
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::vector<HalvexRecommendationCatalog::Item>
HalvexRecommendationCatalog::load(const std::optional<fs::path>& bundle) {
    const fs::path file = bundle ? *bundle / "Recommendations" / "Catalog.json" : fs::path();
    std::error_code error;
    // The bundle is tested first, so the empty path is not looked up. With the error code
    // argument, a failed lookup reads as "not a regular file" and ends in the same error instead
    // of a filesystem exception.
    if (!bundle || !fs::is_regular_file(file, error))
        throw HalvexError::invalid(unavailable);
    const std::string bytes = readBounded(file, largestFile);
    if (bytes.size() > largestFile)
        throw HalvexError::invalid(tooLarge);

    // Malformed JSON, an absent key and a value of the wrong type all throw the JSON library's own
    // exceptions, which pass to the caller.
    const nlohmann::json document = nlohmann::json::parse(bytes);
    const auto formatVersion = document.at("formatVersion").get<std::int64_t>();
    const auto& products = document.at("products");
    // Checked by hand because the library also iterates objects and gives a size for scalars, so
    // the loops below would not notice another type.
    if (!products.is_array())
        throw nlohmann::json::type_error::create(302, "\"products\" is not an array", &products);
    // 64 entries pass and 65 do not; an empty array passes and gives an empty catalog.
    if (formatVersion != 1 || products.size() > largestCount)
        throw HalvexError::invalid(unsupported);
    // A separate pass, so a repeated id is reported before any entry's own rules are looked at.
    std::set<std::string> identifiers;
    for (const auto& entry : products)
        if (!identifiers.insert(entry.at("id").get<std::string>()).second)
            throw HalvexError::invalid(unsupported);

    std::vector<Item> items;
    for (const auto& entry : products) {
        // Between 1 and 8 names, counted before the set in Item merges repeated ones.
        const auto families = entry.at("productFamilies").get<std::vector<std::string>>();
        if (families.empty() || families.size() > 8)
            throw HalvexError::invalid(invalidFamilies);
        for (const auto& family : families)
            if (!isFamily(family))
                throw HalvexError::invalid(invalidFamilies);
        items.push_back(Item{
            HalvexRecommendation::make(
                entry.at("id").get<std::string>(), entry.at("title").get<std::string>(),
                entry.at("summary").get<std::string>(),
                entry.at("imageResourceName").get<std::string>(),
                entry.at("url").get<std::string>(), HalvexRecommendationArtworkBundle::halvexKit),
            {families.begin(), families.end()}});
    }
    return items;
}

std::vector<HalvexRecommendation>
HalvexRecommendationCatalog::recommendations(const HalvexProduct& product) {
    // Decided before the load below, so such a product never sees a load error either.
    if (!product.allowsProductRecommendations ||
        (product.distributionChannel != "retail" && product.distributionChannel != "development"))
        return {};
    // The outcome of the one load, success or error, for the whole process.
    static std::once_flag once;
    static std::variant<std::vector<Item>, std::exception_ptr> outcome;
    // The exception must not leave the lambda: call_once would then count the call as not done,
    // and the next caller would read the file again.
    std::call_once(once, [] {
        try {
            outcome = load(HalvexRecommendationResources::bundle());
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return recommendations(product, std::get<std::vector<Item>>(outcome));
}

std::vector<HalvexRecommendation>
HalvexRecommendationCatalog::recommendations(const HalvexProduct& product,
                                             const std::vector<Item>& items) {
    // Catalog families are lower case by isFamily(), so a product family "Abc" matches an entry's
    // "abc".
    const std::string family = tervalane::unicode::lowercased(product.family);
    std::vector<HalvexRecommendation> offered;
    // An entry listing the product's own family is left out; the others keep their catalog order.
    for (const Item& item : items)
        if (!item.families.contains(family))
            offered.push_back(item.recommendation);
    return offered;
}

} // namespace halvex
