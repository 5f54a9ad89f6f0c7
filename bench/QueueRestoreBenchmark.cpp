// How long a window waits at launch for a large saved queue: the root
// workspace's restoreQueue() over saved downloads that each have a queue
// entry, from the start of the call until journalReady (lists published).
//
// Usage: queue-restore [--downloads N] [--rounds R]
//        (defaults 10000 and 3, best of the rounds; aim under 1 s; run the
//        optimised build)

#include "bench/BenchmarkSupport.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "testing/MainThreadDriver.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tervalane;

namespace {

struct Arguments {
    int downloads = 10'000;
    int rounds = 3;
};

// Options are read in pairs of name and value. An unknown name throws, and so does std::stoi for a
// value that does not begin with a number.
Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--downloads") == 0)
            arguments.downloads = std::stoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            arguments.rounds = std::stoi(argv[i + 1]);
        else
            throw std::invalid_argument(std::string("unknown option ") + argv[i]);
    }
    return arguments;
}

// Paused downloads, as a queue left at quit holds them, in one transaction.
void fill(const std::string& location, int downloads) {
    // Local to this function, so the store is gone again before main() creates the first model on
    // the same location.
    SiteStore store(location);
    const Connection connection(TransferProtocol::ftp, "files.example.com", 21, "ada", "secret",
                                true, std::nullopt, false, FTPFilenameEncoding::automatic);
    std::vector<RecordWrite> rows;
    // The same control passes through every queue allocation below, and its row is added only
    // after the last of them.
    TransferQueueControl control;
    for (int n = 0; n < downloads; ++n) {
        TransferRecord record;
        record.id = Uuid::random();
        // Creation times lie one second apart, so no two downloads share one: n = 2 gives
        // 800,000,002.
        record.created = Date::fromSecondsSinceReferenceDate(800'000'000 + n);
        record.endpoint = TransferRecord::Endpoint(connection);
        record.parent = {"pub", "reports"};
        record.file = RemoteEntry(bench::fileName(n), EntryKind::file, 4096, "20240102030405");
        record.destination = {bytesOf("bookmark"), "volume-1", 42, std::nullopt};
        record.state = TransferRecord::State::paused;
        record.detail = "Paused by user.";
        // Each download takes two rows, its record and its queue entry under the same id. With the
        // control row that makes 20,001 rows for 10,000 downloads.
        rows.push_back({std::string(recordKind::download), record.id.text(),
                        bytesOf(nlohmann::ordered_json(record).dump())});
        rows.push_back(SiteStore::queueRow(
            store.allocateQueueEntry({TransferQueueID::Direction::download, record.id}, control)));
    }
    rows.push_back(SiteStore::queueControlRow(control));
    store.writeWork(rows);
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    // The home is moved into the temporary folder before the driver, the store and the models are
    // created.
    environment.home(folder.path());
    testing::MainThreadDriver driver;
    const std::string location = folder.file("workspace");
    fill(location, arguments.downloads);

    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < arguments.rounds; ++round) {
        // A new model for each round, over the same saved queue. It is built before the clock
        // starts, so the constructor is not part of the result.
        auto root = std::make_unique<WorkspaceModel>(nullptr, location);
        const double took = bench::seconds([&] {
            // The task stays in a local variable while the driver runs the main thread. The clock
            // stops once journalReady() holds; after five minutes without it the run fails.
            QCoro::Task<> restoring = root->restoreQueue();
            if (!driver.runUntil([&] { return root->journalReady(); }, std::chrono::minutes(5)))
                throw std::runtime_error("the restore did not finish");
        });
        // A restore that is quick because it dropped entries must not count, so each round has to
        // show every saved download. The check lies outside the timed part.
        if (root->jobs().size() != std::size_t(arguments.downloads))
            throw std::runtime_error("the restore lost downloads");
        best = std::min(best, took);
    }
    std::printf("restore of %d saved downloads until journalReady: %.3f s (best of %d)\n",
                arguments.downloads, best, arguments.rounds);
    return 0;
}
