#include "transport/DirectoryListing.h"
#include "transport/ListingLines.h"
#include "transport/fuzz/EntryChecks.h"
#include "transport/fuzz/LegacyLineReference.h"

#include <array>
#include <memory>
#include <unicode/timezone.h>

using namespace tervalane;

namespace {

// Zones with unusual changes: none, a one-hour and a half-hour daylight-saving
// shift, and a zone whose clocks once skipped midnight.
const std::array<std::unique_ptr<icu::TimeZone>, 4>& zones() {
    static const std::array<std::unique_ptr<icu::TimeZone>, 4> all{
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("UTC")),
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("Europe/Berlin")),
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("Australia/Lord_Howe")),
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("America/Sao_Paulo")),
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const FTPFilenameEncoding encoding = input.encoding();
    const icu::TimeZone& zone = *zones()[input.take() % zones().size()];
    // A reference date within a few years either side of 2024-03-15 12:00 UTC.
    const double offset = (double(input.take()) - 128) * 86'400 * 10;
    const Date reference = Date::fromUnixSeconds(1710504000 + offset);
    static DirectoryListing::reference::Matcher patterns;
    DirectoryListing::forEachLine(input.rest(), [](std::string_view line) {
        fuzz::require(DirectoryListing::reference::sameReading(
            DirectoryListing::matchLegacyLine(line), patterns.match(line)));
    });
    try {
        const auto entries = DirectoryListing::parseLegacy(input.rest(), encoding, reference, zone);
        fuzz::checkEntries(entries, encoding);
        for (const RemoteEntry& entry : entries) {
            fuzz::require(entry.legacyModifiedDate.has_value() ==
                          entry.legacyModifiedHasTime.has_value());
            // Only a link line can leave its name in doubt.
            fuzz::require(!entry.uncertainName || entry.kind() == EntryKind::symbolicLink);
        }
    } catch (const TervalaneError&) {
        // A refused listing is an answer; only crashes and stray exceptions are faults.
    }
    return 0;
}
