/*
 * Checks the recursive comparison of two folder trees and the choice of sync actions made on its
 * result. The trees live in memory: a Side answers listing requests from a map and records them,
 * so a test can check which folders were asked for as well as which nodes came back. The selection
 * tests build their nodes through the same walk, then propose, choose or restrict actions and
 * compare the result as a map from path to action title.
 */
#include "sync/FolderComparison.h"
#include "sync/FolderSyncSelection.h"
#include "transport/TervalaneError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace tervalane {
namespace {

using DirectoryComparison::Difference;
using DirectoryComparison::Item;
using FolderComparison::Node;
using Items = std::vector<Item>;

constexpr Date noon = Date::fromSecondsSinceReferenceDate(794'059'200);

// The precision is a whole second on both sides, so files with the same size and offset match and
// an offset of 5 counts as a different date.
Item file(std::string name, std::int64_t size = 1, double offset = 0) {
    return {std::move(name), EntryKind::file, size,
            Date::fromSecondsSinceReferenceDate(noon.secondsSinceReferenceDate() + offset), 1};
}

Item folder(std::string name) {
    return {std::move(name), EntryKind::directory, std::nullopt, noon, 1};
}

// The root has no components and gives the empty string, which is its key in Side::folders.
std::string joined(const RemotePath& path) {
    std::string text;
    for (const std::string& component : path.components())
        text += (text.empty() ? "" : "/") + component;
    return text;
}

// One side's folders by relative path ("" for the root); every listing is
// recorded, and a folder the walk should not ask for is an error.
struct Side {
    // A folder needs an entry of its own here even when it is empty. Being named in its parent's
    // items is not enough.
    std::map<std::string, Items> folders;
    std::vector<std::string> listed;

    // The returned function keeps a pointer to this Side, which must stay alive and in place while
    // the walk runs. The path is recorded before the lookup, so a request that fails still shows
    // in listed.
    FolderComparison::Listing listing() {
        return [this](const RemotePath& path) {
            const std::string key = joined(path);
            listed.push_back(key);
            const auto found = folders.find(key);
            if (found == folders.end())
                throw TervalaneError::network(78, 550);
            return found->second;
        };
    }
};

// Each walk adds to the listed paths of both sides, so a test that checks them needs fresh trees.
struct Trees {
    Side local;
    Side remote;

    // The cancellation check given here never fires; tests of cancelling call
    // FolderComparison::walk themselves.
    std::vector<Node> walk(bool showHidden = false, bool recursive = true) {
        return FolderComparison::walk(
            showHidden, recursive, [] { return false; }, local.listing(), remote.listing());
    }
};

// "path difference" plus " covered" for nodes inside a one-sided folder.
std::vector<std::string> summaries(const std::vector<Node>& nodes) {
    std::vector<std::string> lines;
    for (const Node& node : nodes)
        lines.push_back(node.name() + " " + std::string(title(node.difference)) +
                        (node.coveredByParent ? " covered" : ""));
    return lines;
}

// Only a TervalaneError is caught. If nothing is thrown the test is marked failed, and the
// returned kind just lets it go on.
TervalaneError::Case failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const TervalaneError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "did not fail";
    return TervalaneError::Case::network;
}

// Covers each way a walk can meet a folder: on both sides, on one side only, nested in a one-sided
// folder, and hidden. The pair differs in size, 5 against 7, and "older" differs by 5 seconds.
// Both roots hold a .tervalane-stage file, which would appear as a matching pair if the walk did
// not drop it.
Trees mixedTrees() {
    Trees trees;
    trees.local.folders = {
        {"",
         {folder("both"), folder("mine"), file("pair", 5), file(".DS_Store"), folder(".hidden"),
          file(".tervalane-stage")}},
        {"both", {file("same"), file("older", 2, 0)}},
        {"both/deep", {}},
        {"mine", {folder("sub"), file("a")}},
        {"mine/sub", {file("b")}},
        {".hidden", {file("secret")}},
    };
    trees.remote.folders = {
        {"", {folder("both"), folder("theirs"), file("pair", 7), file(".tervalane-stage")}},
        {"both", {file("same"), file("older", 2, 5)}},
        {"theirs", {file("c")}},
    };
    return trees;
}

// A folder comes before its contents, and siblings are sorted. A one-sided folder is listed only
// on the side that has it: "mine" is never asked of the server, nor "theirs" of this computer.
// Without recursion just the two roots are listed, though the folders still appear as nodes.
TEST(FolderComparisonWalk, VisitsPreOrderAndDescendsOnlyIntoComparableFolders) {
    struct Case {
        const char* what;
        bool showHidden;
        bool recursive;
        std::vector<std::string> nodes;
        std::vector<std::string> localListed;
        std::vector<std::string> remoteListed;
    };
    const Case cases[] = {
        {"recursive",
         false,
         true,
         {"both Folder on both", "both/older Different dates", "both/same Metadata matches",
          "mine Only on this computer", "mine/a Only on this computer covered",
          "mine/sub Only on this computer covered", "mine/sub/b Only on this computer covered",
          "pair Different sizes", "theirs Only on server", "theirs/c Only on server covered"},
         {"", "both", "mine", "mine/sub"},
         {"", "both", "theirs"}},
        {"one level, even for folders on both",
         false,
         false,
         {"both Folder on both", "mine Only on this computer", "pair Different sizes",
          "theirs Only on server"},
         {""},
         {""}},
        {"hidden names shown, our own never",
         true,
         false,
         {".DS_Store Only on this computer", ".hidden Only on this computer", "both Folder on both",
          "mine Only on this computer", "pair Different sizes", "theirs Only on server"},
         {""},
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the recorded listings would otherwise pile up from one
        // case to the next.
        Trees trees = mixedTrees();
        EXPECT_EQ(summaries(trees.walk(c.showHidden, c.recursive)), c.nodes);
        EXPECT_EQ(trees.local.listed, c.localListed);
        EXPECT_EQ(trees.remote.listed, c.remoteListed);
    }
    // The table shows hidden names for one level only; this walk also goes down into a hidden
    // folder.
    Trees shown = mixedTrees();
    const std::vector<std::string> withHidden = summaries(shown.walk(true, true));
    EXPECT_THAT(withHidden, testing::Contains(".hidden/secret Only on this computer covered"));
    EXPECT_THAT(withHidden, testing::Not(testing::Contains(testing::HasSubstr(".tervalane-"))));
}

// Without recursion the nodes are both, mine, pair and theirs, so the pair has index 2 and the
// folder on both sides index 0.
TEST(FolderComparisonWalk, NodesCarryTheRowsItems) {
    Trees trees = mixedTrees();
    const std::vector<Node> nodes = trees.walk(false, false);
    const Node& pair = nodes[2];
    EXPECT_EQ(pair, (Node{RemotePath({"pair"}), file("pair", 5), file("pair", 7), Difference::size,
                          false}));
    // Two differing files at one path are versions to choose between; a folder on both sides is
    // not.
    EXPECT_TRUE(pair.hasVersionsToReview());
    EXPECT_FALSE(nodes[0].hasVersionsToReview());
}

// Cancelling and a failed listing both end the walk with an error, so no partial list of nodes is
// returned.
TEST(FolderComparisonWalk, StopsWhenCancelledOrAListingFails) {
    Trees trees = mixedTrees();
    EXPECT_EQ(failureOf([&] {
                  FolderComparison::walk(
                      false, true, [] { return true; }, trees.local.listing(),
                      trees.remote.listing());
              }),
              TervalaneError::Case::cancelled);
    // Cancellation is checked before the first request, so a walk cancelled from the start lists
    // nothing on either side.
    EXPECT_TRUE(trees.local.listed.empty());
    EXPECT_TRUE(trees.remote.listed.empty());

    // The first three polls let the walk go on and the fourth stops it. This proves that the check
    // is repeated during the walk, without fixing where each poll happens.
    int polls = 0;
    EXPECT_EQ(failureOf([&] {
                  FolderComparison::walk(
                      false, true, [&] { return ++polls > 3; }, trees.local.listing(),
                      trees.remote.listing());
              }),
              TervalaneError::Case::cancelled);

    // The server root still names "theirs", but listing that folder now fails. The error must
    // reach the caller instead of the folder being shown as empty.
    Trees missing = mixedTrees();
    missing.remote.folders.erase("theirs");
    EXPECT_EQ(failureOf([&] { missing.walk(); }), TervalaneError::Case::network);
}

// A chain of folders only on this computer, `levels` deep, with a file in
// the deepest one.
Trees chain(std::size_t levels) {
    // With 2 levels the root holds d, d holds d/d, and that holds the file d/d/f. The walk
    // therefore yields levels + 1 nodes, and the file's path has levels + 1 components.
    Trees trees;
    std::string path;
    for (std::size_t level = 0; level < levels; ++level) {
        trees.local.folders[path] = {folder("d")};
        path += path.empty() ? "d" : "/d";
    }
    trees.local.folders[path] = {file("f")};
    trees.remote.folders[""] = {};
    return trees;
}

// Folders only on this computer holding `files` files each, and `loose`
// files beside them.
Trees wide(int folders, int files, int loose) {
    // The walk of such a tree yields folders * (files + 1) + loose nodes, since each folder is a
    // node too. The server root is present but empty, which makes everything one-sided.
    Trees trees;
    trees.remote.folders[""] = {};
    Items& root = trees.local.folders[""];
    for (int f = 0; f < folders; ++f) {
        const std::string name = "f" + std::to_string(f);
        root.push_back(folder(name));
        Items& inside = trees.local.folders[name];
        for (int n = 0; n < files; ++n)
            inside.push_back(file("n" + std::to_string(n)));
    }
    for (int n = 0; n < loose; ++n)
        root.push_back(file("loose" + std::to_string(n)));
    return trees;
}

// Both limits are tested at the last allowed value and one beyond it. A chain of 127 folders puts
// the file at 128 components, which passes; 128 folders would put it at 129, which is refused.
TEST(FolderComparisonWalk, LimitsDepthAndNodes) {
    Trees deepest = chain(127);
    const std::vector<Node> nodes = deepest.walk();
    // Stops the test on a wrong count, since back() needs at least one node.
    ASSERT_EQ(nodes.size(), 128u);
    EXPECT_EQ(nodes.back().path.components().size(), 128u);

    Trees tooDeep = chain(128);
    EXPECT_EQ(failureOf([&] { tooDeep.walk(); }), TervalaneError::Case::listingTooLarge);

    // 100 folders with 999 files each give 100 * 1000 = 100,000 nodes, the most allowed. One loose
    // file more makes the walk fail instead of cutting the result short.
    Trees most = wide(100, 999, 0);
    EXPECT_EQ(most.walk().size(), 100'000u);
    Trees oneMore = wide(100, 999, 1);
    EXPECT_EQ(failureOf([&] { oneMore.walk(); }), TervalaneError::Case::listingTooLarge);
}

// x/y/z.txt only on this computer, a version pair, a server-only folder with
// a file, a folder on both and a pair whose dates match.
std::vector<Node> reviewNodes() {
    // Built by a real walk, so the differences and covered flags are the ones the selection meets
    // in use.
    Trees trees;
    trees.local.folders = {
        {"", {folder("x"), file("pair", 5), folder("both"), file("equal")}},
        {"x", {folder("y")}},
        {"x/y", {file("z.txt")}},
        {"both", {}},
    };
    trees.remote.folders = {
        {"", {folder("r"), file("pair", 7), folder("both"), file("equal")}},
        {"r", {file("s")}},
        {"both", {}},
    };
    return trees.walk();
}

// The reference points into the given vector, which must outlive it. An unknown name throws, so a
// misspelt path in a table cannot pass as a step without effect.
const Node& nodeAt(const std::vector<Node>& nodes, const std::string& name) {
    for (const Node& node : nodes)
        if (node.name() == name)
            return node;
    throw std::out_of_range(name);
}

// Paths without a chosen action do not appear, so comparing the whole map also proves that nothing
// else was selected.
std::map<std::string, std::string> chosen(const FolderSyncSelection& selection) {
    std::map<std::string, std::string> named;
    for (const auto& [path, action] : selection.actions)
        named[joined(path)] = title(action);
    return named;
}

using Chosen = std::map<std::string, std::string>;

// Only one-sided paths get a proposal. The pair with two sizes is left for the user to decide, and
// the matching file and the folder on both sides need no action, so none of the three shows up in
// any direction.
TEST(FolderSyncSelection, ProposesOneSidedPathsWithinTheDirection) {
    const std::vector<Node> nodes = reviewNodes();
    const Chosen uploads = {{"x", "Upload"}, {"x/y", "Upload"}, {"x/y/z.txt", "Upload"}};
    const Chosen downloads = {{"r", "Download"}, {"r/s", "Download"}};
    Chosen both = uploads;
    both.insert(downloads.begin(), downloads.end());
    EXPECT_EQ(chosen(FolderSyncSelection(nodes, FolderSyncDirection::both)), both);
    EXPECT_EQ(chosen(FolderSyncSelection(nodes, FolderSyncDirection::upload)), uploads);
    EXPECT_EQ(chosen(FolderSyncSelection(nodes, FolderSyncDirection::download)), downloads);
}

// An upload or download also selects the one-sided folders above the node, without which it would
// have no place to go, and everything one-sided below it. A skip spreads downwards only.
TEST(FolderSyncSelection, ChoicesSpreadAlongOneSidedAncestorsAndDescendants) {
    const std::vector<Node> nodes = reviewNodes();
    using Action = FolderSyncAction;
    using Direction = FolderSyncDirection;
    struct Step {
        Action action;
        const char* node;
        Direction direction;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Chosen result;
    };
    // Uploading x/y selects x above it and x/y/z.txt below it. Skipping x then clears all three,
    // while skipping just x/y/z.txt leaves x and x/y selected. A choice that does not fit the node
    // or the direction is ignored without an error: r exists only on the server, so under upload
    // changes even a skip of it leaves its download in place.
    const Case cases[] = {
        {"a version pair takes a download alone",
         {{Action::download, "pair", Direction::both}},
         {{"pair", "Download"}}},
        {"a version pair cannot upload under download changes",
         {{Action::upload, "pair", Direction::download}},
         {}},
        {"uploading a file brings its one-sided folders",
         {{Action::upload, "x/y/z.txt", Direction::both}},
         {{"x", "Upload"}, {"x/y", "Upload"}, {"x/y/z.txt", "Upload"}}},
        {"skipping the folder takes its contents",
         {{Action::upload, "x/y/z.txt", Direction::both}, {Action::skip, "x", Direction::both}},
         {}},
        {"skipping the file leaves the folders above",
         {{Action::upload, "x/y/z.txt", Direction::both},
          {Action::skip, "x/y/z.txt", Direction::both}},
         {{"x", "Upload"}, {"x/y", "Upload"}}},
        {"uploading a folder takes everything one-sided inside",
         {{Action::upload, "x/y", Direction::upload}},
         {{"x", "Upload"}, {"x/y", "Upload"}, {"x/y/z.txt", "Upload"}}},
        {"a download spreads among server-only paths alone",
         {{Action::upload, "x/y/z.txt", Direction::both},
          {Action::download, "r/s", Direction::both}},
         {{"x", "Upload"},
          {"x/y", "Upload"},
          {"x/y/z.txt", "Upload"},
          {"r", "Download"},
          {"r/s", "Download"}}},
        {"a skip the direction forbids for the side changes nothing",
         {{Action::download, "r/s", Direction::both}, {Action::skip, "r", Direction::upload}},
         {{"r", "Download"}, {"r/s", "Download"}}},
        {"a folder on both takes no upload", {{Action::upload, "both", Direction::both}}, {}},
        {"matching files take no download", {{Action::download, "equal", Direction::both}}, {}},
        {"a server-only path takes no upload", {{Action::upload, "r/s", Direction::both}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty, without the proposals, so the result comes from the steps alone.
        FolderSyncSelection selection;
        for (const Step& step : c.steps)
            selection.choose(step.action, nodeAt(nodes, step.node), nodes, step.direction);
        EXPECT_EQ(chosen(selection), c.result);
    }
}

// Restricting erases actions rather than hiding them. Six are selected at first; upload keeps the
// three under x, going back to both restores nothing, and download then removes those three as
// well.
TEST(FolderSyncSelection, RestrictingDropsWhatTheDirectionForbidsForGood) {
    const std::vector<Node> nodes = reviewNodes();
    FolderSyncSelection selection(nodes, FolderSyncDirection::both);
    // The pair is never proposed, so it has to be chosen by hand to show that restricting drops
    // manual choices too.
    selection.choose(FolderSyncAction::download, nodeAt(nodes, "pair"), nodes,
                     FolderSyncDirection::both);
    selection.restrict(FolderSyncDirection::upload);
    const Chosen uploads = {{"x", "Upload"}, {"x/y", "Upload"}, {"x/y/z.txt", "Upload"}};
    EXPECT_EQ(chosen(selection), uploads);
    selection.restrict(FolderSyncDirection::both);
    EXPECT_EQ(chosen(selection), uploads);
    selection.restrict(FolderSyncDirection::download);
    EXPECT_EQ(chosen(selection), Chosen{});
}

// Skip is permitted even in a one-way direction. Reading each title back proves the titles
// distinct within their enum, and text that is no title gives nullopt instead of a default.
TEST(FolderSyncSelection, DirectionsAndActionsPermitAndReadTheirTitles) {
    using Action = FolderSyncAction;
    using Direction = FolderSyncDirection;
    EXPECT_TRUE(permits(Direction::both, Action::download));
    EXPECT_TRUE(permits(Direction::upload, Action::skip));
    EXPECT_FALSE(permits(Direction::upload, Action::download));
    EXPECT_FALSE(permits(Direction::download, Action::upload));
    for (Direction direction : allFolderSyncDirections)
        EXPECT_EQ(folderSyncDirectionFromTitle(title(direction)), direction);
    for (Action action : allFolderSyncActions)
        EXPECT_EQ(folderSyncActionFromTitle(title(action)), action);
    EXPECT_EQ(title(Direction::download), "Download changes");
    EXPECT_EQ(folderSyncDirectionFromTitle("two-way review"), std::nullopt);
    EXPECT_EQ(folderSyncActionFromTitle("Replace"), std::nullopt);
}

} // namespace
} // namespace tervalane
