/*
 * Compares a whole recursive capture from real servers with a list worked out independently from
 * the same plan. fixturePlan describes the tree, build puts it on disk on both sides, and
 * expectedNodes turns it into the lines the review should give, without asking the code under
 * test. The plan's order matters: folders come before their contents, because build works through
 * it from front to back. The test then checks each entry's identity, name and time precision
 * against the files themselves.
 */
#include "CaptureTesting.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using namespace capture_testing;
using tervalane::testing::Server;

// How one path of the fixture exists on the two sides.
enum class Planned {
    folderOnBoth,
    // Everything below a one-sided folder is expected as covered by it.
    localFolder,
    remoteFolder,
    localFile,
    remoteFile,
    equalFile, // same size, this computer's copy 0.4 s later
    datedFile, // same size, this computer's copy 1 s later
    sizedFile, // 10 bytes here, 12 there
};

// The components are relative to the root of either side, so one entry serves for both the local
// and the server path.
struct PlannedPath {
    std::vector<std::string> components;
    Planned planned;
};

std::string padded(int number, int width) {
    std::string text = std::to_string(number);
    // The width must be at least the number of digits, since the subtraction is unsigned.
    // padded(7, 4) gives "0007", and the equal widths make byte order agree with numeric order.
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// About 3,000 entries in three levels: folders on both sides holding files
// of every pairing, one-sided subtrees on each side, hidden names and our
// own temporary names.
std::vector<PlannedPath> fixturePlan() {
    // The exact count is 2,651: 3 entries at the top, 6 outer folders with 407 each counting
    // themselves, and 2 one-sided trees of 103. Leaving out the 14 hidden ones, 2,637 lines are
    // expected.
    std::vector<PlannedPath> plan;
    const auto add = [&](std::vector<std::string> components, Planned planned) {
        plan.push_back({std::move(components), planned});
    };
    add({".cache"}, Planned::folderOnBoth);
    add({".cache", "inside"}, Planned::equalFile);
    add({"top.txt"}, Planned::datedFile);
    for (int b = 1; b <= 6; ++b) {
        const std::string outer = "b" + padded(b, 2);
        add({outer}, Planned::folderOnBoth);
        add({outer, ".hidden"}, Planned::equalFile);
        add({outer, ".tervalane-stage"}, Planned::localFile);
        for (int c = 1; c <= 4; ++c) {
            const std::string inner = "c" + padded(c, 2);
            add({outer, inner}, Planned::folderOnBoth);
            for (int f = 0; f < 100; ++f) {
                // The last digit of the file number picks the pairing: f0013.txt is on the server
                // only and f0024.txt is equal. A folder of 100 thus has 10 each of the first four
                // kinds and 60 equal files.
                static constexpr Planned cycle[10] = {
                    Planned::sizedFile, Planned::datedFile, Planned::localFile, Planned::remoteFile,
                    Planned::equalFile, Planned::equalFile, Planned::equalFile, Planned::equalFile,
                    Planned::equalFile, Planned::equalFile};
                add({outer, inner, "f" + padded(f, 4) + ".txt"}, cycle[f % 10]);
            }
        }
    }
    for (const auto& [top, folder, file] :
         {std::tuple{"l01", Planned::localFolder, Planned::localFile},
          std::tuple{"r01", Planned::remoteFolder, Planned::remoteFile}}) {
        add({top}, folder);
        for (int s = 1; s <= 2; ++s) {
            const std::string sub = "s" + padded(s, 2);
            add({top, sub}, folder);
            for (int f = 0; f < 50; ++f)
                add({top, sub, "g" + padded(f, 4) + ".txt"}, file);
        }
    }
    return plan;
}

std::string joined(const std::string& root, const std::vector<std::string>& components) {
    std::string path = root;
    for (const std::string& component : components)
        path += "/" + component;
    return path;
}

void build(const std::vector<PlannedPath>& plan, const std::string& local,
           const std::string& remote) {
    for (const PlannedPath& entry : plan) {
        const std::string here = joined(local, entry.components);
        const std::string there = joined(remote, entry.components);
        switch (entry.planned) {
        case Planned::folderOnBoth:
            makeFolder(here);
            makeFolder(there);
            break;
        case Planned::localFolder:
            makeFolder(here);
            break;
        case Planned::remoteFolder:
            makeFolder(there);
            break;
        case Planned::localFile:
            makeFile(here, 3);
            break;
        case Planned::remoteFile:
            makeFile(there, 3);
            break;
        case Planned::equalFile:
            makeFile(there, 8);
            // 0.4 s is less than the one-second precision expected of listed times, so the pair
            // still counts as matching.
            makeFile(here, 8, fixtureTime, 400'000'000);
            break;
        case Planned::datedFile:
            makeFile(there, 8);
            // A full second apart must already count as different, so the tolerance has to stay
            // below one whole unit of precision.
            makeFile(here, 8, fixtureTime + 1);
            break;
        case Planned::sizedFile:
            makeFile(there, 12);
            // The sizes alone decide this pair, so its title is the same whether or not the server
            // lists usable times.
            makeFile(here, 10);
            break;
        }
    }
}

// The nodes the fixture should give, worked out from the plan alone:
// hidden paths and what lies below them left out, paths in pre-order (the
// fixture's names sort the same by bytes as a file manager sorts them),
// covered below a one-sided folder; servers without machine-readable times
// cannot tell equal-size files apart.
std::vector<std::string> expectedNodes(std::vector<PlannedPath> plan, bool timesListed) {
    // Any hidden component removes the entry, so "inside" goes along with .cache although its own
    // name has no dot.
    std::erase_if(plan, [](const PlannedPath& entry) {
        return std::any_of(entry.components.begin(), entry.components.end(),
                           [](const std::string& name) { return name.starts_with('.'); });
    });
    // A shorter vector sorts before the longer ones it begins, which puts a folder directly ahead
    // of its contents. Comparing joined text would not do in general: "a-b" sorts before "a/x" and
    // would come between a and its contents.
    std::sort(plan.begin(), plan.end(), [](const PlannedPath& a, const PlannedPath& b) {
        return a.components < b.components;
    });
    std::vector<std::vector<std::string>> oneSided;
    std::vector<std::string> lines;
    for (const PlannedPath& entry : plan) {
        // Only strictly longer paths count, so l01 itself is not covered while l01/s01 and its
        // files are. The size test also keeps std::equal from reading past the end of a shorter
        // path. It relies on the sort: the folder is in oneSided before its contents come up.
        const bool covered = std::any_of(oneSided.begin(), oneSided.end(), [&](const auto& folder) {
            return entry.components.size() > folder.size() &&
                   std::equal(folder.begin(), folder.end(), entry.components.begin());
        });
        std::string title;
        switch (entry.planned) {
        case Planned::folderOnBoth:
            title = "Folder on both";
            break;
        case Planned::localFolder:
        case Planned::localFile:
            title = "Only on this computer";
            break;
        case Planned::remoteFolder:
        case Planned::remoteFile:
            title = "Only on server";
            break;
        case Planned::equalFile:
            title = timesListed ? "Metadata matches" : "Needs review";
            break;
        case Planned::datedFile:
            title = timesListed ? "Different dates" : "Needs review";
            break;
        case Planned::sizedFile:
            title = "Different sizes";
            break;
        }
        if (entry.planned == Planned::localFolder || entry.planned == Planned::remoteFolder)
            oneSided.push_back(entry.components);
        // Joining onto an empty root leaves a leading slash, which substr drops.
        lines.push_back(joined("", entry.components).substr(1) + " " + title +
                        (covered ? " covered" : ""));
    }
    return lines;
}

class SyncReviewOnServers : public ::testing::TestWithParam<Server> {};

TEST_P(SyncReviewOnServers, CapturesATreeOfThousandsAsItsOwnFileListSays) {
    const testing::ServerConnection site(GetParam());
    const testing::TemporaryFolder local;
    const std::vector<PlannedPath> plan = fixturePlan();
    build(plan, local.path(), site.server().root());

    auto token = CancellationToken::make();
    const SyncReview review =
        SyncReview::capture(local.path(), site.parent(), site.connection(), false, true, *token);

    // Without listed times, equalFile and datedFile both turn into "Needs review", and the
    // precision is expected to be absent.
    const bool timesListed = GetParam() != Server::openSsh;
    EXPECT_EQ(summaries(review), expectedNodes(plan, timesListed));
    EXPECT_EQ(review.local, local.path());
    EXPECT_EQ(review.remote, site.parent());
    EXPECT_EQ(review.endpoint, TransferRecord::Endpoint(site.connection()));
    EXPECT_TRUE(review.recursive);
    EXPECT_FALSE(review.showHidden);

    for (const SyncReview::Entry& entry : review.entries) {
        SCOPED_TRACE(entry.node.name());
        // These two checks are fatal because the lines below dereference node.remote and
        // node.local on the strength of them.
        ASSERT_EQ(entry.remote.has_value(), entry.node.remote.has_value());
        ASSERT_EQ(entry.localIdentity.has_value(), entry.node.local.has_value());
        if (entry.remote) {
            EXPECT_EQ(entry.remote->name(), entry.node.path.components().back());
            EXPECT_EQ(entry.node.remote->modifiedPrecision,
                      timesListed ? std::optional(1.0) : std::nullopt);
        }
        if (entry.localIdentity) {
            const std::string path = joined(local.path(), entry.node.path.components());
            // The identity is looked up again from the path, so an entry that carried another
            // file's identity would fail here.
            EXPECT_EQ(*entry.localIdentity, FileIdentity::atPath(path));
            EXPECT_EQ(entry.node.local->modifiedPrecision, 1e-9);
        }
    }
}

// Each parameter runs the whole test once, and nameOf supplies the name that tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Servers, SyncReviewOnServers,
                         ::testing::Values(Server::proftpdFtpWithTls, Server::openSsh),
                         testing::nameOf);

} // namespace
} // namespace tervalane
