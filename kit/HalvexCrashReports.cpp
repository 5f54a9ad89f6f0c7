/*
 * Gives this run a place to leave a crash report and finds the reports that earlier crashes left.
 * start() creates the folder, then hands the signal handler a UUID-named path and the header text.
 * pendingReportForManualCheck() filters the folder by name, marker, type and size, then reads the
 * remaining files newest first until one has complete contents. Marker files written beside a
 * report take it out of later searches. The text constants below tie both halves together, since
 * header() begins with the same first line that the search demands.
 */
#include "kit/HalvexCrashReports.h"

#include "kit/HalvexCrashBacktrace.h"
#include "kit/HalvexCrashHandler.h"
#include "platform/ApplicationSupportFolder.h"
#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "platform/SystemVersion.h"
#include "platform/Unicode.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <fcntl.h>
#include <syslog.h>
#include <system_error>
#include <vector>

namespace halvex {

namespace fs = tervalane::platform;
using tervalane::Date;

namespace {

constexpr std::string_view reportExtension = ".report";
constexpr std::string_view firstLine = "Halvex crash diagnostic\n";
// A report without this tail is passed over, so one whose writing was cut off is not offered.
constexpr std::string_view endLine = "\nEnd of diagnostic\n";
// The leading line feed lets the search match only at the start of a line.
constexpr std::string_view signalLine = "\nSignal: SIG";

void systemLog(const char* text) {
    syslog(LOG_USER | LOG_ERR, "%s", text);
}

struct Candidate {
    std::string name;
    Date date;
};

// The regular file name in folder, read without following a link, when it
// is at most largest bytes.
std::optional<std::string> readAt(int folder, const std::string& name, std::size_t largest) {
    // Opening relative to the folder handle keeps the read in the folder that was listed, and
    // O_NOFOLLOW makes a symbolic link fail to open.
    fs::FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    return fs::readRegularFile(file, static_cast<off_t>(largest));
}

// The extension is added to the whole name, so "X.report" gets "X.report.submitted", the name the
// pending search looks for.
void writeMarker(const std::string& report, std::string_view extension, std::string_view text) {
    fs::replaceFile(report + "." + std::string(extension), text, 0600);
}

} // namespace

std::optional<HalvexCrashReports> HalvexCrashReports::forProduct(HalvexProduct product) {
    std::string support;
    try {
        support = fs::applicationSupportFolder();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string directory = support + "/" + product.bundleIdentifier + "/Crash Reports";
    return HalvexCrashReports(std::move(product), std::move(directory));
}

HalvexCrashReports::HalvexCrashReports(HalvexProduct product, std::string directory)
    : product_(std::move(product)), directory_(std::move(directory)) {}

// Must keep starting with firstLine, or the search would reject this product's own reports. The
// handler refuses a header above 639 bytes.
std::string HalvexCrashReports::header() const {
    return std::string(firstLine) + "Application: " + product_.displayName + " " +
           product_.version + " (" + product_.buildNumber + ")\nSystem: " + fs::systemVersionText();
}

void HalvexCrashReports::start() {
    if (started_)
        return;
    try {
        fs::createFolders(directory_, 0700);
    } catch (const std::exception&) {
        systemLog("The local crash-report folder could not be prepared.");
        return;
    }
    // The stem has to be a UUID because the search skips names that do not parse as one.
    const std::string path =
        directory_ + "/" + tervalane::Uuid::random().text() + std::string(reportExtension);
    started_ = halvex_crash_start(path.c_str(), header().c_str()) != 0;
    if (!started_)
        systemLog("Crash diagnostics could not install a fatal-signal observer.");
}

void HalvexCrashReports::recordAction(StaticText action) {
    halvex_crash_last_action(action.get());
}

std::optional<HalvexPendingCrashReport> HalvexCrashReports::pendingReportForManualCheck() const {
    const fs::FileDescriptor folder = fs::openFolderNoFollow(directory_);
    std::vector<Candidate> candidates;
    for (const std::string& name : fs::folderEntryNames(folder.get())) {
        // Frames and marker files drop out here, since "X.frames" and "X.report.submitted" do not
        // end in ".report".
        if (name.starts_with(".") || !name.ends_with(reportExtension))
            continue;
        const std::string stem = name.substr(0, name.size() - reportExtension.size());
        // Any dot before the extension makes a name that is not a UUID.
        if (!tervalane::Uuid::parse(stem) || fs::existsAt(folder.get(), name + ".submitted") ||
            fs::existsAt(folder.get(), name + ".dismissed"))
            continue;
        struct stat status {};
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A report of 1024 bytes still passes; an empty or larger one is skipped, not shortened.
        if (!S_ISREG(status.st_mode) || status.st_size < 1 ||
            status.st_size > static_cast<off_t>(largestReport))
            continue;
        const double modified = static_cast<double>(status.st_mtim.tv_sec) +
                                static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
        candidates.push_back({name, Date::fromUnixSeconds(modified)});
    }
    // Newest first, with equal times ordered by name so that the choice does not depend on the
    // listing order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.date != b.date ? a.date > b.date : a.name < b.name;
    });
    // A file that fails the content checks does not end the search; the next older one is tried.
    // The size limit applies again on reading because the file may have changed since it was
    // examined.
    for (const Candidate& candidate : candidates) {
        const std::optional<std::string> text = readAt(folder.get(), candidate.name, largestReport);
        if (!text || !tervalane::unicode::isValidUtf8(*text) || !text->starts_with(firstLine) ||
            !text->ends_with(endLine) || text->find(signalLine) == std::string::npos)
            continue;
        const std::string stem =
            candidate.name.substr(0, candidate.name.size() - reportExtension.size());
        // A missing or oversized frames file leaves this empty, and the report is still returned.
        std::optional<std::string> backtrace;
        if (std::optional<std::string> frames =
                readAt(folder.get(), stem + ".frames", largestFrames))
            backtrace = symbolizedBacktrace(*frames);
        // The tail was checked above, so the subtraction cannot wrap: a 300-byte report loses the
        // 19 bytes of endLine and keeps 281.
        return HalvexPendingCrashReport{directory_ + "/" + candidate.name, candidate.date,
                                        text->substr(0, text->size() - endLine.size()),
                                        std::move(backtrace)};
    }
    return std::nullopt;
}

std::optional<HalvexPendingCrashReport> HalvexCrashReports::pendingReport() const noexcept {
    try {
        return pendingReportForManualCheck();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void HalvexPendingCrashReport::markSubmitted() const {
    writeMarker(file, "submitted", "Submitted\n");
}

void HalvexPendingCrashReport::dismiss() const {
    writeMarker(file, "dismissed", "Dismissed\n");
}

} // namespace halvex
