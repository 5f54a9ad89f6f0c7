/*
 * Drives SafeDownload::run without any server, with small callbacks standing in for the transfer,
 * the second look at the source and the publication. The receive callback gets the descriptor of
 * the partial file, so a test can write to it, throw, or interfere with the folder at exactly that
 * moment. Afterwards the folder's sorted names, the file contents and the reported error show
 * whether the run published one file or left nothing of its own.
 */
#include "platform/FileSystem.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/SafeDownload.h"
#include "transport/tests/ErrorMatchers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Case = TervalaneError::Case;
using testing::thrownCase;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Expects a single write to take all the bytes. ASSERT_EQ returns from this helper alone, so the
// calling callback goes on after a failure.
void writeAll(int descriptor, const std::string& bytes) {
    ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Sorted because directory order is unspecified and callers compare whole lists. Hidden names such
// as partials are included.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

// Useful inside a receive callback, while the partial exists; with no partial present it returns
// an empty string.
std::string partialIn(const std::string& folder) {
    for (const std::string& name : names(folder))
        if (name.starts_with(".tervalane-partial-"))
            return folder + "/" + name;
    return "";
}

class SafeDownloadRun : public ::testing::Test {
protected:
    // The downloads go into a subfolder, which leaves room beside it for a link to the folder and
    // for a place to move it to.
    void SetUp() override {
        folder = platform::realPath(temporary.path()) + "/downloads";
        fs::create_directory(folder);
    }

    testing::TemporaryFolder temporary;
    std::string folder;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

// The folder is passed with a trailing "/./" to show that such a spelling of a real directory is
// accepted.
TEST_F(SafeDownloadRun, PublishesTheReceivedFileExclusivelyAndOnce) {
    int publications = 0;
    SafeDownload::run(
        folder + "/./", "report.txt", 8, *token,
        [&](int partial) {
            const std::string path = partialIn(folder);
            // The prefix ".tervalane-partial-" has 19 characters; what follows is a UUID in
            // lowercase, 32 hexadecimal digits and 4 hyphens, 36 in all.
            const std::string uuid = fs::path(path).filename().string().substr(19);
            EXPECT_EQ(uuid.size(), 36u);
            EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos) << uuid;
            EXPECT_EQ(fs::status(path).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
            writeAll(partial, "contents");
        },
        [] {},
        [&](int publishedFolder, int file) {
            ++publications;
            // The callback gets open descriptors, and these checks tie them to the names: the
            // published file is the one now called report.txt, in the folder that was asked for.
            EXPECT_TRUE(platform::isSameFileAt(publishedFolder, "report.txt", file));
            EXPECT_TRUE(platform::isSameFileAtPath(folder, publishedFolder));
        });
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(names(folder), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(read(folder + "/report.txt"), "contents");
}

TEST_F(SafeDownloadRun, RefusesBeforeReceivingAnything) {
    std::ofstream(folder + "/taken") << "kept";
    fs::create_directory(folder + "/folder");
    fs::create_symlink("nowhere", folder + "/dangling");
    fs::create_directory_symlink(folder, temporary.file("link"));
    // Each row is wrong in one way, so the expected case names the check that stops it. The
    // dangling link counts as an existing destination: a test of existence that followed it would
    // call the name free.
    struct Request {
        std::string directory;
        std::string name;
        std::int64_t expected;
        Case error;
    } requests[] = {
        {folder, "", 1, Case::unsafeName},
        {folder, "..", 1, Case::unsafeName},
        {folder, "a/b", 1, Case::unsafeName},
        {folder, ".tervalane-partial-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", 1, Case::unsafeName},
        {folder, ".tervalane-upload-x", 1, Case::unsafeName},
        {folder, "new", -1, Case::unknownSize},
        {temporary.file("link"), "new", 1, Case::invalidStage},
        {"downloads", "new", 1, Case::invalidStage},
        {folder, "taken", 1, Case::destinationExists},
        {folder, "folder", 1, Case::destinationExists},
        {folder, "dangling", 1, Case::destinationExists},
    };
    const auto before = names(folder);
    for (const Request& request : requests) {
        bool received = false;
        EXPECT_EQ(thrownCase([&] {
                      SafeDownload::run(
                          request.directory, request.name, request.expected, *token,
                          [&](int) { received = true; }, [] {});
                  }),
                  request.error)
            << request.directory << " " << request.name;
        // Shows that the refusal came before the transfer was started, and not from a later check.
        EXPECT_FALSE(received);
    }
    EXPECT_EQ(names(folder), before);
    EXPECT_EQ(read(folder + "/taken"), "kept");
    // A folder that does not exist is an ordinary local error, unlike a linked or relative one,
    // which is refused as an invalid stage.
    EXPECT_EQ(thrownCase([&] {
                  SafeDownload::run(
                      temporary.file("missing"), "new", 1, *token, [](int) {}, [] {});
              }),
              Case::localIO);
}

// Every failure after the partial exists removes it, but only while its name
// is still the file this download made, and publishes nothing.
TEST_F(SafeDownloadRun, FailuresLeaveNeitherPartialNorDestination) {
    // Beside the download folder and not inside it, so the folder itself can be renamed to this
    // path.
    const std::string moved = temporary.file("moved");
    struct Mischief {
        const char* what;
        std::function<void(int)> receive;
        std::function<void()> revalidate;
        TervalaneError error;
        // Another writer's file, the only one that must be left.
        bool theirsLeft;
    } cases[] = {
        {"transport failure", [](int) { throw TervalaneError::network(56, 0); }, [] {},
         TervalaneError::network(56, 0), false},
        {"short file", [](int partial) { writeAll(partial, "half"); }, [] {},
         TervalaneError(Case::changedSource), false},
        {"changed source", [](int partial) { writeAll(partial, "whole file"); },
         [] { throw TervalaneError(Case::changedSource); }, TervalaneError(Case::changedSource),
         false},
        {"cancelled during the transfer",
         [&](int partial) {
             writeAll(partial, "whole file");
             // Reaches the member token through this, and so cancels the one made for the current
             // round.
             token->cancel();
         },
         [] {}, TervalaneError(Case::cancelled), false},
        {"destination created meanwhile",
         [&](int partial) {
             writeAll(partial, "whole file");
             std::ofstream(folder + "/file.bin") << "their file";
         },
         [] {}, TervalaneError(Case::destinationExists), true},
        {"partial replaced",
         [&](int partial) {
             writeAll(partial, "whole file");
             std::ofstream(folder + "/theirs") << "their file";
             // The partial's name now belongs to another file, so cleaning up by name alone would
             // delete someone else's data.
             fs::rename(folder + "/theirs", partialIn(folder));
         },
         [] {}, TervalaneError(Case::invalidStage), true},
        {"folder moved",
         [&](int partial) {
             writeAll(partial, "whole file");
             fs::rename(folder, moved);
             // A new folder takes over the old path while the partial lies in the moved one.
             // Publishing into either would put the file in a place that was not asked for.
             fs::create_directory(folder);
         },
         [] {}, TervalaneError(Case::invalidStage), false},
    };
    for (Mischief& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh token for each round, so the cancelled row does not affect the rows after it.
        token = CancellationToken::make();
        bool published = false;
        try {
            SafeDownload::run(folder, "file.bin", 10, *token, c.receive, c.revalidate,
                              [&](int, int) { published = true; });
            ADD_FAILURE() << "no error";
        } catch (const TervalaneError& error) {
            // Compares the whole error and not just its case, so the network row also checks the
            // code that was thrown.
            EXPECT_EQ(error, c.error) << error.description();
        }
        EXPECT_FALSE(published);
        const std::vector<std::string> left = names(folder);
        // Fatal, because the next check reads the first name.
        ASSERT_EQ(left.size(), c.theirsLeft ? 1u : 0u);
        if (c.theirsLeft) {
            EXPECT_EQ(read(folder + "/" + left[0]), "their file");
        }
        if (fs::exists(moved)) {
            // The partial has to be removed even from the moved folder, where its original path no
            // longer leads.
            EXPECT_TRUE(fs::is_empty(moved));
            fs::remove(moved);
        }
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
}

} // namespace
} // namespace tervalane
