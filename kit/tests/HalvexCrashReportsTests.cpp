/*
 * Checks how crash reports are chosen, marked and turned into backtraces. Two tests write report
 * files by hand with chosen names, contents and times and ask HalvexCrashReports which one is
 * pending; a marker file beside a report takes it out of the choice. Another crashes a child
 * process and reads the real report and its frames in the parent. The last feeds frames text
 * straight to symbolizedBacktrace.
 */
#include "kit/HalvexCrashBacktrace.h"
#include "kit/HalvexCrashReports.h"
#include "kit/tests/CrashingChild.h"
#include "platform/ApplicationSupportFolder.h"
#include "platform/SystemVersion.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace halvex;
using namespace halvex::testing;
using tervalane::testing::ScopedEnvironment;
using tervalane::testing::TemporaryFolder;
using tervalane::testing::writeTextFile;

namespace {

const HalvexProduct product{.bundleIdentifier = "com.halvexsw.Tervalane",
                            .displayName = "Tervalane",
                            .version = "1.4",
                            .buildNumber = "140"};

const char* const older = "1B4F0D6E-2A3C-4D5E-8F70-91A2B3C4D5E6";
const char* const newer = "2C5A1E7F-3B4D-4E6F-9071-A2B3C4D5E6F7";
const char* const sameAsNewer = "0A5A1E7F-3B4D-4E6F-9071-A2B3C4D5E6F7";

std::string validReport(const std::string& signal = "SIGSEGV") {
    return "Halvex crash diagnostic\nApplication: Tervalane 1.4 (140)\nSystem: Test\nSignal: " +
           signal + "\nEnd of diagnostic\n";
}

// A report padded in its system line to exactly size bytes.
std::string reportOfSize(std::size_t size) {
    // validReport() has 104 bytes, so a size of 1,024 inserts 920 letters. A size below 104 would
    // wrap the unsigned subtraction.
    std::string report = validReport();
    report.insert(report.find("\nSignal"), size - report.size(), 'x');
    return report;
}

// folder is declared first and so destroyed last: the home folder exists for as long as
// environment does.
struct TestHome {
    TestHome() { environment.home(folder.path()); }
    TemporaryFolder folder;
    ScopedEnvironment environment;
};

struct CrashReports : ::testing::Test {
    TestHome home;
    // Built from home.folder, so home has to be declared above it.
    HalvexCrashReports reports{product, home.folder.file("Crash Reports")};

    CrashReports() { std::filesystem::create_directories(reports.directory()); }

    std::string path(const std::string& name) const { return reports.directory() + "/" + name; }
    // A file with its modification time minutes after a fixed moment.
    void write(const std::string& name, const std::string& bytes, int minutes) const {
        writeTextFile(path(name), bytes);
        // Set after the write, which would otherwise leave the current time. Two minutes give
        // 1,800,000,120 seconds.
        const struct timespec times[2] = {{1'800'000'000 + minutes * 60, 0},
                                          {1'800'000'000 + minutes * 60, 0}};
        utimensat(AT_FDCWD, path(name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Returns the bare file name, so that cases need not know the temporary folder. The manual
    // check throws when the folder cannot be listed, so that failure does not pass for an empty
    // result.
    std::optional<std::string> found() const {
        std::optional<HalvexPendingCrashReport> report = reports.pendingReportForManualCheck();
        if (!report)
            return std::nullopt;
        return std::filesystem::path(report->file).filename().string();
    }
};

} // namespace

TEST_F(CrashReports, TheFolderIsTheProductsOwn) {
    // The application-support folder is resolved once per process.
    EXPECT_EQ(HalvexCrashReports::forProduct(product)->directory(),
              tervalane::platform::applicationSupportFolder() +
                  "/com.halvexsw.Tervalane/Crash Reports");
    // The header has no final line feed, because the handler begins its own part with one before
    // "Signal".
    EXPECT_EQ(reports.header(),
              "Halvex crash diagnostic\nApplication: Tervalane 1.4 (140)\nSystem: " +
                  tervalane::platform::systemVersionText());
}

TEST_F(CrashReports, OnlyTheNewestWellFormedUnmarkedReportIsOffered) {
    // The dates given to write() decide, not the names: olderName sorts before newerName, so
    // taking the first name would fail the case of the newer of two.
    const std::string olderName = std::string(older) + ".report";
    const std::string newerName = std::string(newer) + ".report";
    struct File {
        std::string name;
        std::string bytes;
        int minutes = 0;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::optional<std::string> expected;
    };
    // Dropping five bytes leaves the text ending in "End of diagno".
    const std::string cut = validReport().substr(0, validReport().size() - 5);
    // 1,024 bytes are accepted and 1,025 are not. A UUID may be in lower case, but the extension
    // may not be in upper case. The empty .dismissed file shows that a marker counts by its
    // presence, not its text.
    const Case cases[] = {
        {"an empty folder", {}, std::nullopt},
        {"a report of 0 bytes", {{newerName, "", 1}}, std::nullopt},
        {"a report of 1,025 bytes", {{newerName, reportOfSize(1025), 1}}, std::nullopt},
        {"a report of 1,024 bytes", {{newerName, reportOfSize(1024), 1}}, newerName},
        {"an unknown signal", {{newerName, validReport("unknown"), 1}}, std::nullopt},
        {"a report cut before its end line, then an older one",
         {{newerName, cut, 2}, {olderName, validReport(), 1}},
         olderName},
        {"the newer of two",
         {{olderName, validReport(), 1}, {newerName, validReport(), 2}},
         newerName},
        {"equal dates: the name that sorts first",
         {{newerName, validReport(), 1}, {std::string(sameAsNewer) + ".report", validReport(), 1}},
         std::string(sameAsNewer) + ".report"},
        {"an upper-case extension",
         {{std::string(newer) + ".REPORT", validReport(), 1}},
         std::nullopt},
        {"a name that is not a UUID", {{"crash.report", validReport(), 1}}, std::nullopt},
        {"a lower-case UUID",
         {{"2c5a1e7f-3b4d-4e6f-9071-a2b3c4d5e6f7.report", validReport(), 1}},
         "2c5a1e7f-3b4d-4e6f-9071-a2b3c4d5e6f7.report"},
        {"a hidden name", {{"." + newerName, validReport(), 1}}, std::nullopt},
        {"a submitted newer report",
         {{newerName, validReport(), 2},
          {newerName + ".submitted", "Submitted\n", 2},
          {olderName, validReport(), 1}},
         olderName},
        {"a dismissed report",
         {{newerName, validReport(), 2}, {newerName + ".dismissed", "", 2}},
         std::nullopt},
        {"text that is not UTF-8",
         {{newerName, "Halvex crash diagnostic\n\xFF\nSignal: SIGILL\nEnd of diagnostic\n", 1}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Without this, a valid report from an earlier case could be offered in a later one.
        std::filesystem::remove_all(reports.directory());
        std::filesystem::create_directories(reports.directory());
        for (const File& file : c.files)
            write(file.name, file.bytes, file.minutes);
        EXPECT_EQ(found(), c.expected) << c.what;
    }

    // A link named like a report, to a valid report outside the folder.
    std::filesystem::remove_all(reports.directory());
    std::filesystem::create_directories(reports.directory());
    writeTextFile(home.folder.file("elsewhere"), validReport());
    // The target's content is valid, so the refusal is about the link itself.
    std::filesystem::create_symlink(home.folder.file("elsewhere"), path(newerName));
    EXPECT_EQ(found(), std::nullopt);
}

TEST_F(CrashReports, MarkingAReportOffersTheNextOlderAndKeepsTheFile) {
    write(std::string(older) + ".report", validReport("SIGBUS"), 1);
    write(std::string(newer) + ".report", validReport(), 2);

    std::optional<HalvexPendingCrashReport> first = reports.pendingReportForManualCheck();
    ASSERT_TRUE(first);
    // The diagnostic is handed out without its end line and the line feed before it.
    EXPECT_EQ(first->diagnostic,
              "Halvex crash diagnostic\nApplication: Tervalane 1.4 (140)\nSystem: Test\nSignal: "
              "SIGSEGV");
    EXPECT_EQ(first->date.unixSeconds(), 1'800'000'120);
    EXPECT_EQ(first->backtrace, std::nullopt);
    first->dismiss();
    EXPECT_EQ(tervalane::testing::readTextFile(first->file + ".dismissed"), "Dismissed\n");

    std::optional<HalvexPendingCrashReport> second = reports.pendingReport();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->diagnostic.ends_with("\nSignal: SIGBUS"));
    second->markSubmitted();
    EXPECT_EQ(tervalane::testing::readTextFile(second->file + ".submitted"), "Submitted\n");
    EXPECT_EQ(reports.pendingReport(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(first->file));
    EXPECT_TRUE(std::filesystem::exists(second->file));

    // A folder that cannot be listed is the caller's to show.
    std::filesystem::remove_all(reports.directory());
    EXPECT_THROW(reports.pendingReportForManualCheck(), std::system_error);
    // pendingReport turns the same listing failure into no report, where the manual check throws.
    EXPECT_EQ(reports.pendingReport(), std::nullopt);
}

TEST_F(CrashReports, StartFailuresLeaveCrashReportingOff) {
    HalvexProduct longName = product;
    // The name alone brings the header past 639 bytes, and halvex_crash_start refuses one of 640.
    // start() does not throw for this; started() tells.
    longName.displayName = std::string(640, 'n');
    HalvexCrashReports refused(longName, reports.directory());
    refused.start();
    EXPECT_FALSE(refused.started());

    // A regular file cannot have a folder beneath it, so creating the directory fails.
    writeTextFile(home.folder.file("file"), "");
    HalvexCrashReports unmakeable(product, home.folder.file("file") + "/Crash Reports");
    unmakeable.start();
    EXPECT_FALSE(unmakeable.started());
}

TEST_F(CrashReports, ACrashLeavesAReportWithANamedBacktrace) {
    // Removed so that start() has to make the folder itself, open to its owner alone.
    std::filesystem::remove_all(reports.directory());
    // The child works on its own copy of reports. The parent's copy is not started and learns of
    // the crash from the files.
    const ChildEnd end = runInChild([&] {
        reports.start();
        if (!reports.started() || !std::filesystem::exists(reports.directory()) ||
            (std::filesystem::status(reports.directory()).permissions() &
             std::filesystem::perms::all) != std::filesystem::perms::owner_all)
            return 1;
        reports.start(); // once started, nothing more
        HalvexCrashReports::recordAction("Checking for Crash Reports");
        writeToAProtectedPage();
    });
    ASSERT_EQ(end.signal, SIGSEGV) << "exit " << end.exitCode;

    std::optional<HalvexPendingCrashReport> report = reports.pendingReportForManualCheck();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->diagnostic,
              reports.header() + "\nSignal: SIGSEGV\nLast app action: Checking for Crash Reports");
    ASSERT_TRUE(report->backtrace);
    const std::string& backtrace = *report->backtrace;
    // Frame 0 is the function that faulted, not the handler. A frame line gives its number, the
    // module, the offset and the function's name.
    EXPECT_TRUE(
        std::regex_search(backtrace, std::regex(R"(^0  kit_CrashReports_tests \+ 0x[0-9a-f]+  )"
                                                R"(halvex::testing::writeToAProtectedPage\(\)\n)")))
        << backtrace;
    EXPECT_EQ(backtrace.find(home.folder.path()), std::string::npos);
    EXPECT_EQ(backtrace.find("/usr/"), std::string::npos) << backtrace;

    // The same frames once the executable on disk is another file: offsets only.
    std::string frames = fileBytes(report->file.substr(0, report->file.size() - 7) + ".frames");
    std::string changed;
    std::istringstream lines(frames);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with("/kit_CrashReports_tests")) {
            std::smatch match;
            // In a map line the number before the path is the inode. Setting it to 1 makes the
            // mapped file differ from the one on disk, whose symbols must then not be used for
            // names.
            std::regex_search(line, match, std::regex(R"( (\d+) +/)"));
            line.replace(match.position(1), match.length(1), "1");
        }
        // getline removed the line feed. Putting it back also keeps the empty line that separates
        // the addresses from the map.
        changed += line + "\n";
    }
    const std::optional<std::string> offsetsOnly = symbolizedBacktrace(changed);
    ASSERT_TRUE(offsetsOnly);
    EXPECT_TRUE(std::regex_search(*offsetsOnly,
                                  std::regex(R"(^0  kit_CrashReports_tests \+ 0x[0-9a-f]+\n)")))
        << *offsetsOnly;
}

TEST(CrashBacktrace, RefusesWhatIsNoFramesFile) {
    // The third has letters that are not hexadecimal digits; the fourth has 17 digits, where a
    // 64-bit address needs at most 16.
    const char* const refused[] = {"", "no empty line", "zz\n\nmaps", "12345678901234567\n\n"};
    for (const char* frames : refused)
        EXPECT_EQ(symbolizedBacktrace(frames), std::nullopt) << frames;
    // An empty line with no addresses before it is valid and gives an empty backtrace, unlike the
    // empty text above.
    EXPECT_EQ(symbolizedBacktrace("\n"), "");
    // Address 1000 lies in the mapping, but the mapping has no path, so the frame shows the bare
    // address without a module or offset.
    EXPECT_EQ(symbolizedBacktrace("1000\n\n00001000-00002000 r-xp 00000000 00:00 0 \n"),
              "0  0x1000\n");
}
