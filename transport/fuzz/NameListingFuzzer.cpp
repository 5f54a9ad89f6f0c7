#include "transport/DirectoryListing.h"
#include "transport/fuzz/EntryChecks.h"

using namespace tervalane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const FTPFilenameEncoding encoding = input.encoding();
    try {
        const auto entries = DirectoryListing::parseNames(input.rest(), encoding);
        fuzz::checkEntries(entries, encoding);
        for (const RemoteEntry& entry : entries)
            fuzz::require(entry.namesOnly == true && entry.wireName);
    } catch (const TervalaneError&) {
        // A refused listing is an answer; only crashes and stray exceptions are faults.
    }
    return 0;
}
