/*
 * Checks how a row reduces downloads, file-manager downloads, uploads and preparation notices to
 * the same few values: state, sort order, byte counts, activity text, name and detail. Both tests
 * are tables whose rows are built directly from transfer values, so neither a workspace nor an
 * application is needed. A loop then compares the accessors with the expected columns and names
 * the failing case through its trace.
 */
#include "platform/DurationText.h"
#include "ui/transfers/TransferRow.h"
#include "ui/transfers/tests/TransferLocale.h"
#include "ui/transfers/tests/TransferRowTesting.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace tervalane {
namespace {

using testing::download;
using testing::finderDownload;
using testing::notice;
using testing::progress;
using testing::uploadRow;
using Bytes = TransferRow::Bytes;
using Job = DownloadJob::State;
using Finder = FinderDownload::State;

// Used as a total to push the estimate of the remaining time to the edge of what 64 bits hold.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// Progress with an infinite rate: one byte in the shortest time there is.
UploadProgress infiniteRate(std::int64_t total) {
    // 5e-324 is the smallest positive double; 1 divided by it exceeds the largest double, about
    // 1.8e308, and becomes infinity.
    UploadProgress made(0, total, 0);
    made.sample(1, 5e-324);
    return made;
}

// A second such step weighs the infinite rate by 0: not a number.
UploadProgress rateNotANumber(std::int64_t total) {
    // 1e-323 is two of those smallest steps, so the second byte again takes 5e-324 seconds.
    // Infinity times a weight of 0 gives the NaN.
    UploadProgress made = infiniteRate(total);
    made.sample(2, 1e-323);
    return made;
}

// Takes the batch by value, so the caller's copy keeps its fields and the result keeps its id.
// With recovered set, the batch also knows the staged target "final.bin", which lets a test see
// which name wins.
UploadBatch named(UploadBatch batch, std::optional<std::string> active, bool recovered) {
    batch.activeName = std::move(active);
    if (recovered) {
        batch.recovery.emplace();
        batch.recovery->remote = StagedUpload({"incoming"}, ".stage", "final.bin", {});
    }
    return batch;
}

TEST(TransferRow, ValuesOfEachKindAndState) {
    // The expected texts are English and the number and duration formats follow the locale, so it
    // is set before any row is built.
    testing::EnglishLocale english;
    // Ten years of 365 days, 10 × 365 × 86,400 seconds. The text comes from the formatter, so the
    // case checks the cap and not the wording.
    const std::string tenYears = platform::abbreviatedDuration(315'360'000);
    const struct Case {
        const char* what;
        TransferRow row;
        std::string state;
        // Smaller sorts first: 0 for work in progress, 1 for what needs review, 2 for queued or
        // paused, 3 for finished, cancelled and unknown states.
        int order;
        // Present only for work in progress with a known total above 0. The count is held within
        // the total: 1500 of 1000 becomes 1000, and -5 becomes 0.
        std::optional<Bytes> bytes;
        // With a usable rate this is the rate and the time left: (1400 - 400) / 100 gives 10 sec,
        // and (101 - 1) / 1 gives 1 min, 40 sec. A rate below 1 byte/s, infinite or not a number
        // falls back to the plain state. For uploads and file-manager downloads, no progress yet
        // reads "Preparing…" and a full count "Verifying…".
        std::string activity;
    } cases[] = {
        {"paused download of known size", TransferRow(download(Job::paused, 1000, 400)), "Paused",
         2, std::nullopt, "Paused"},
        {"queued download", TransferRow(download(Job::queued, 1000)), "Queued", 2, std::nullopt,
         "Queued"},
        {"running download without a rate keeps its bytes",
         TransferRow(download(Job::running, 1000, 400)), "Downloading", 0, Bytes{400, 1000},
         "Downloading"},
        {"running download at 100 bytes/s", TransferRow(download(Job::running, 1400, 400, 100)),
         "Downloading", 0, Bytes{400, 1400}, "100 bytes/s · 10 sec"},
        {"running download of unknown size", TransferRow(download(Job::running, {}, 400, 100)),
         "Downloading", 0, std::nullopt, "100 bytes/s · —"},
        {"received past the size", TransferRow(download(Job::running, 1000, 1500)), "Downloading",
         0, Bytes{1000, 1000}, "Downloading"},
        {"negative received", TransferRow(download(Job::running, 1000, -5)), "Downloading", 0,
         Bytes{0, 1000}, "Downloading"},
        {"running download of size 0", TransferRow(download(Job::running, 0)), "Downloading", 0,
         std::nullopt, "Downloading"},
        {"failed download", TransferRow(download(Job::failed, 1000)), "Needs Review", 1,
         std::nullopt, "Needs Review"},
        {"completed download", TransferRow(download(Job::completed, 1000, 1000)), "Completed", 3,
         std::nullopt, "Completed"},
        {"cancelled download", TransferRow(download(Job::cancelled, 1000)), "Cancelled", 3,
         std::nullopt, "Cancelled"},
        {"file-manager download received in full",
         TransferRow(finderDownload(Finder::running, 1000, 1000, 50)), "Downloading", 0,
         Bytes{1000, 1000}, "Verifying…"},
        {"file-manager download, nothing yet", TransferRow(finderDownload(Finder::running, {})),
         "Downloading", 0, std::nullopt, "Preparing…"},
        {"file-manager download, 10 bytes without a rate",
         TransferRow(finderDownload(Finder::running, {}, 10)), "Downloading", 0, std::nullopt,
         "10 bytes received"},
        {"file-manager download of unknown size with a rate",
         TransferRow(finderDownload(Finder::running, {}, 2000, 500)), "Downloading", 0,
         std::nullopt, "2 KB · 500 bytes/s"},
        {"file-manager download of known size with a rate",
         TransferRow(finderDownload(Finder::running, 3000, 1000, 1000)), "Downloading", 0,
         Bytes{1000, 3000}, "1 KB/s · 2 sec"},
        {"failed file-manager download", TransferRow(finderDownload(Finder::failed, 10)),
         "Needs Review", 1, std::nullopt, "Needs Review"},
        {"uploading without progress", TransferRow(uploadRow("Uploading")), "Uploading", 0,
         std::nullopt, "Preparing…"},
        {"uploading with total 0", TransferRow(uploadRow("Uploading", UploadProgress(0, 0, 0))),
         "Uploading", 0, std::nullopt, "Verifying…"},
        {"uploading at 0.5 bytes/s", TransferRow(uploadRow("Uploading", progress(100, 1, 2))),
         "Uploading", 0, Bytes{1, 100}, "Uploading"},
        {"uploading at exactly 1 byte/s", TransferRow(uploadRow("Uploading", progress(101, 1, 1))),
         "Uploading", 0, Bytes{1, 101}, "1 byte/s · 1 min, 40 sec"},
        {"uploading at an infinite rate", TransferRow(uploadRow("Uploading", infiniteRate(100))),
         "Uploading", 0, Bytes{1, 100}, "Uploading"},
        {"uploading at a rate that is not a number",
         TransferRow(uploadRow("Uploading", rateNotANumber(100))), "Uploading", 0, Bytes{2, 100},
         "Uploading"},
        {"2^63 seconds left are ten years",
         TransferRow(uploadRow("Uploading", progress(largest, 1, 1))), "Uploading", 0,
         Bytes{1, largest}, "1 byte/s · " + tenYears},
        {"paused upload", TransferRow(uploadRow("Paused", progress(100, 10, 1))), "Paused", 2,
         std::nullopt, "Paused"},
        {"upload state outside the set", TransferRow(uploadRow("Archived")), "Archived", 3,
         std::nullopt, "Archived"},
        {"preparing notice", TransferRow(notice("Preparing")), "Preparing", 0, std::nullopt,
         "Preparing"},
        {"notice needing review", TransferRow(notice("Needs Review")), "Needs Review", 1,
         std::nullopt, "Needs Review"},
    };
    // The rows were built with the table, so the loop only reads them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.row.state(), c.state);
        EXPECT_EQ(c.row.order(), c.order);
        EXPECT_EQ(c.row.bytes(), c.bytes);
        EXPECT_EQ(c.row.activity(), c.activity);
    }
}

TEST(TransferRow, NamesDetailsAndIds) {
    DownloadJob plain = download(Job::completed, 10, 10, 0, "server.txt");
    // Copies keep the id, which is why the three download cases all expect that of plain.
    DownloadJob renamed = plain;
    // A local name takes precedence over the name on the server.
    renamed.record.localName = "server 2.txt";
    // The paths are appended to the detail after a blank line and a heading, one to a line, in
    // list order.
    renamed.record.retainedBackupPaths = std::vector<std::string>{"/home/ada/a.bak", "/b.bak"};
    DownloadJob noBackups = plain;
    // Present but empty: it has to read like no list at all, without a heading that nothing
    // follows.
    noBackups.record.retainedBackupPaths = std::vector<std::string>{};
    // Shared by the three upload cases, which show the order of choice for a name: the active
    // item, then the staged target, then the folder.
    const UploadBatch batch = uploadRow("Queued");

    const struct Case {
        const char* what;
        TransferRow row;
        Uuid id;
        std::string name;
        std::string detail;
    } cases[] = {
        {"server name", TransferRow(plain), plain.record.id, "server.txt", "Waiting."},
        {"local name, two backups", TransferRow(renamed), plain.record.id, "server 2.txt",
         "Waiting.\n\nPrevious local files were preserved at:\n/home/ada/a.bak\n/b.bak"},
        {"empty backup list", TransferRow(noBackups), plain.record.id, "server.txt", "Waiting."},
        {"upload by its folder", TransferRow(batch), batch.id, "/incoming",
         "Uploading to /incoming."},
        {"upload by its staged target", TransferRow(named(batch, std::nullopt, true)), batch.id,
         "final.bin", "Uploading to /incoming."},
        {"upload by its active item", TransferRow(named(batch, "now.bin", true)), batch.id,
         "now.bin", "Uploading to /incoming."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.row.id(), c.id);
        EXPECT_EQ(c.row.name(), c.name);
        EXPECT_EQ(c.row.detail(), c.detail);
    }
    // A file-manager download has its id and name on itself, not in a record as a DownloadJob
    // does.
    const FinderDownload dragged = finderDownload(Finder::queued, 5);
    EXPECT_EQ(TransferRow(dragged).id(), dragged.id);
    EXPECT_EQ(TransferRow(dragged).name(), "dragged.iso");
}

} // namespace
} // namespace tervalane
