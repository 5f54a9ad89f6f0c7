/*
 * Splits the facts part of an MLSD line into name=value pieces and keeps the values the parser
 * uses. readFacts first checks the final semicolon and the bytes, then walks the pieces once.
 * SeenNames refuses a repeated name, and the knownFacts table maps a name to the member that takes
 * its value. The result holds views, so it must not outlive the text passed in.
 */
#include "transport/MLSDFacts.h"

#include <array>
#include <vector>

namespace tervalane::DirectoryListing {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The fact names of one line: the first few stay on the stack, since a line
// holds a handful of facts and a linear search finds repeats fastest.
class SeenNames {
public:
    // False when a name of the same letters was seen before.
    bool insert(std::string_view name) {
        for (std::size_t i = 0; i < count_; ++i)
            if (sameName(first_[i], name))
                return false;
        for (std::string_view earlier : more_)
            if (sameName(earlier, name))
                return false;
        if (count_ < first_.size())
            first_[count_++] = name;
        else
            more_.push_back(name);
        return true;
    }

private:
    std::array<std::string_view, 16> first_;
    std::size_t count_ = 0;
    std::vector<std::string_view> more_;
};

struct KnownFact {
    std::string_view name;
    std::optional<std::string_view> MLSDFacts::*field;
};

// The names here must be lower case, because equalsIgnoringCase lowers just its first argument.
constexpr std::array<KnownFact, 9> knownFacts{{
    {"type", &MLSDFacts::type},
    {"size", &MLSDFacts::size},
    {"modify", &MLSDFacts::modify},
    {"unique", &MLSDFacts::unique},
    {"unix.mode", &MLSDFacts::unixMode},
    {"unix.ownername", &MLSDFacts::unixOwnerName},
    {"unix.owner", &MLSDFacts::unixOwner},
    {"unix.groupname", &MLSDFacts::unixGroupName},
    {"unix.group", &MLSDFacts::unixGroup},
}};

} // namespace

std::optional<MLSDFacts> readFacts(std::string_view facts) {
    if (facts.empty() || facts.back() != ';')
        return std::nullopt;
    // Branch-free, so the compiler can check many bytes at a time.
    bool printable = true;
    // Wrapping the difference to a byte makes one comparison test both ends of the range: a space
    // (0x20) becomes 0xFF and 0xC3 becomes 0xA2, both above the limit 0x5D.
    for (char c : facts)
        printable &= static_cast<unsigned char>(c - 0x21) <= 0x7E - 0x21;
    if (!printable)
        return std::nullopt;

    MLSDFacts result;
    SeenNames seen;
    std::size_t start = 0;
    while (start < facts.size()) {
        // The text ends in a semicolon, so this search succeeds on every round and end is never
        // npos.
        const std::size_t end = facts.find(';', start);
        const std::string_view piece = facts.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        const std::size_t equals = piece.find('=');
        // A piece needs a name before its first equals sign, but the value may be empty or hold
        // further equals signs.
        if (equals == std::string_view::npos || equals == 0)
            return std::nullopt;
        const std::string_view name = piece.substr(0, equals);
        // This runs before the table lookup, so a repeated unknown fact also refuses the line.
        if (!seen.insert(name))
            return std::nullopt;
        for (const KnownFact& known : knownFacts) {
            if (equalsIgnoringCase(name, known.name)) {
                result.*known.field = piece.substr(equals + 1);
                break;
            }
        }
    }
    return result;
}

} // namespace tervalane::DirectoryListing
