// Parses generated 100,000-entry MLSD and LIST listings and prints how many
// entries per second each parser reads (best of several rounds).
#include "transport/DirectoryListing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unicode/timezone.h>

using namespace tervalane;

namespace {

// Both generators write this many entries and measure() demands exactly as many back, so a line
// added beyond these must be one the parser drops.
constexpr int entryCount = 100'000;
constexpr int rounds = 7;

// Every tenth entry is a folder, which makes 10,000 folders and 90,000 files. The leading cdir and
// pdir lines describe the folder itself and its parent; the parser has to leave them out, or the
// count in measure() no longer matches.
std::string generatedMLSD() {
    std::string listing = "type=cdir;perm=el; /srv/data\r\ntype=pdir;perm=el; /srv\r\n";
    char line[256];
    for (int i = 0; i < entryCount; ++i) {
        // The remainders vary the facts but keep every date valid, as the day stays within 1 to
        // 28. For i = 1234 the file gets size=45658 and modify=20231103103434.234.
        if (i % 10 == 0)
            std::snprintf(line, sizeof line,
                          "type=dir;modify=2024%02d%02d%02d%02d%02d;perm=flcdmpe;unique=FD01U%X;"
                          "unix.mode=0755;unix.owner=1000;unix.group=1000; folder-%06d\r\n",
                          i % 12 + 1, i % 28 + 1, i % 24, i % 60, i % 60, i, i);
        else
            std::snprintf(line, sizeof line,
                          "type=file;size=%d;modify=2023%02d%02d%02d%02d%02d.%03d;perm=adfrw;"
                          "unique=FD01U%X;unix.mode=0644;unix.owner=1000;unix.group=1000; "
                          "report %06d.pdf\r\n",
                          i * 37, i % 12 + 1, i % 28 + 1, i % 24, i % 60, i % 60, i % 1000, i, i);
        listing += line;
    }
    return listing;
}

std::string generatedLIST() {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The total line is not an entry and must not be counted. File rows give a clock time but no
    // year, so dating them takes a reference date, while folder rows state 2019.
    std::string listing = "total 123456\r\n";
    char line[256];
    for (int i = 0; i < entryCount; ++i) {
        const char* month = months[i % 12];
        if (i % 10 == 0)
            std::snprintf(line, sizeof line,
                          "drwxr-xr-x   2 web      staff        4096 %s %2d  2019 folder-%06d\r\n",
                          month, i % 28 + 1, i);
        else
            std::snprintf(
                line, sizeof line,
                "-rw-r--r--   1 web      staff    %8d %s %2d %02d:%02d report %06d.pdf\r\n", i * 37,
                month, i % 28 + 1, i % 24, i % 60, i);
        listing += line;
    }
    return listing;
}

void measure(const char* label, const std::function<std::size_t()>& parse) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t parsed = parse();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Checked after the clock has stopped. A parser that loses or invents entries ends the run
        // here, before any rate is printed for it.
        if (parsed != entryCount) {
            std::fprintf(stderr, "%s: parsed %zu entries, expected %d\n", label, parsed,
                         entryCount);
            std::exit(1);
        }
        // The figure is a rate, so the best round is the largest: 100,000 entries in 0.05 s give
        // 2,000,000.
        best = std::max(best, double(parsed) / took.count());
    }
    std::printf("%-5s %10.0f entries per second\n", label, best);
}

} // namespace

// With an argument ("MLSD" or "LIST") only that parser is measured, for profiling.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string mlsd = generatedMLSD();
    const std::string list = generatedLIST();
    // createTimeZone hands ownership to the caller, hence the unique_ptr.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Europe/Berlin"));
    // Fixed instead of today's date, so that rows without a year are read against the same day in
    // every run.
    const Date reference = Date::fromUnixSeconds(1710504000); // 2024-03-15 12:00 UTC
    if (only.empty() || only == "MLSD")
        measure("MLSD", [&] {
            // The parsed list is a temporary released before the lambda returns, so the measured
            // time covers freeing it as well as building it.
            return DirectoryListing::parseMLSD(mlsd, FTPFilenameEncoding::automatic).size();
        });
    if (only.empty() || only == "LIST")
        measure("LIST", [&] {
            return DirectoryListing::parseLegacy(list, FTPFilenameEncoding::automatic, reference,
                                                 *zone)
                .size();
        });
}
