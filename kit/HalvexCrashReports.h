#pragma once

#include "kit/HalvexProduct.h"
#include "platform/Date.h"

#include <optional>
#include <string>

namespace halvex {

// One crash report found in the crash reports folder and not yet marked.
struct HalvexPendingCrashReport {
    std::string file;
    tervalane::Date date; // the file's content modification time
    // The report's text without its final "\nEnd of diagnostic\n".
    std::string diagnostic;
    // The crash's frames, symbolized here; nothing without a usable frames file.
    std::optional<std::string> backtrace;

    // Write "Submitted\n" or "Dismissed\n" atomically to the report's name with
    // the further extension "submitted" or "dismissed", which takes it out of
    // the pending set. Failure: std::system_error.
    void markSubmitted() const;
    void dismiss() const;

    friend bool operator==(const HalvexPendingCrashReport&,
                           const HalvexPendingCrashReport&) = default;
};

// The product's crash reports folder: it starts the fatal-signal handler once
// per process with this run's report name and header, and finds the newest
// pending report when the user asks. Main thread.
class HalvexCrashReports {
public:
    // A text the signal handler may read in place for the rest of the
    // process: only a constant expression, so only static storage, converts.
    class StaticText {
    public:
        consteval StaticText(const char* text) : text_(text) {}
        const char* get() const { return text_; }

    private:
        const char* text_;
    };

    static constexpr std::size_t largestReport = 1024;
    static constexpr std::size_t largestFrames = 512 * 1024;

    // In <application support>/<bundle identifier>/Crash Reports; nothing when
    // the application-support folder cannot be resolved. Creates nothing.
    static std::optional<HalvexCrashReports> forProduct(HalvexProduct product);
    HalvexCrashReports(HalvexProduct product, std::string directory);

    const std::string& directory() const { return directory_; }
    bool started() const { return started_; }

    // Creates the folder (0700) and installs the handler; once done, later
    // calls do nothing. A failure is one line in the system log, and a later
    // call tries again.
    void start();

    // The last action a later report names.
    static void recordAction(StaticText action);

    // The newest pending report, or nothing. Failure to list the folder:
    // std::system_error.
    std::optional<HalvexPendingCrashReport> pendingReportForManualCheck() const;
    // The same with any failure read as no report.
    std::optional<HalvexPendingCrashReport> pendingReport() const noexcept;

    // Lines 1 to 3 of every report of this product, without a final line feed.
    std::string header() const;

private:
    HalvexProduct product_;
    std::string directory_;
    bool started_ = false;
};

} // namespace halvex
