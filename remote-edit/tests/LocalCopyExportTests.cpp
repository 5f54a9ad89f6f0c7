/*
 * Exports the Working file of a copy into a granted folder and checks the bytes, the returned path
 * and what is left in the folder. An export takes a review of the copy, a grant for the folder and
 * a name; it writes under a temporary name first and then commits to the chosen one. OnNewEntry
 * watches the folder for either name, which lets a test step in during the copy or just after the
 * commit.
 */
#include "BegunCopy.h"
#include "OnNewEntry.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/FolderGrant.h"
#include "testing/PatternedBytes.h"
#include "transport/tests/ErrorMatchers.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::OnNewEntry;
using testing::readBytes;
using testing::writeBytes;

// A directory is read in no particular order, so the names are sorted before they are compared.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class LocalCopyExports : public testing::BegunCopy {
protected:
    // The temporary folder is a member and so already exists when SetUp runs.
    void SetUp() override { fs::create_directory(exports()); }

    std::string exports() const { return place.file("Exports"); }
    // The default makes a new token at each call, and the temporary lives until the calling
    // expression ends. The review uses a token of its own, so cancelling this one reaches only the
    // export.
    std::string exportCopy(const RemoteEdit& edit, const std::string& name,
                           CancellationToken& token = *CancellationToken::make()) {
        const auto review = edit.localManagementReview(store(), *CancellationToken::make());
        return edit.exportLocalCopy(review, FolderGrant::create(exports()), name, store(), token);
    }

    testing::TemporaryFolder place;
};

TEST_F(LocalCopyExports, WriteAVerifiedCopyUnderTheChosenName) {
    struct Case {
        std::string name;
        std::optional<RemoteEditOpenFailure::Case> refused;
    };
    // The long name has 251 + 4 = 255 bytes, the usual limit for one name on Linux. The two dotted
    // names differ only in the case of the T: the refused one shares its prefix, .tervalane-, with
    // the export's temporary files.
    const std::vector<Case> cases = {
        {"report copy.txt", std::nullopt},
        {".Tervalane-x", std::nullopt},
        {std::string(251, 'n') + ".txt", std::nullopt},
        {".tervalane-x", RemoteEditOpenFailure::Case::unavailableCopy},
    };
    for (const Case& c : cases) {
        const RemoteEdit edit = begin("server text\n");
        writeBytes(edit.file("Working"), "edited text\n");
        try {
            EXPECT_EQ(exportCopy(edit, c.name), fs::canonical(exports()).string() + "/" + c.name);
            EXPECT_FALSE(c.refused) << c.name;
            EXPECT_EQ(readBytes(exports() + "/" + c.name), "edited text\n");
            fs::remove(exports() + "/" + c.name);
        } catch (const RemoteEditOpenFailure& failure) {
            // An empty refused value equals no kind, so a failure in a row meant to succeed is
            // reported here.
            EXPECT_EQ(failure.kind(), c.refused) << c.name;
        }
        EXPECT_TRUE(fs::is_empty(exports())) << c.name;
    }
}

TEST_F(LocalCopyExports, NeverReplaceAFile) {
    const RemoteEdit edit = begin("server text\n");
    writeBytes(exports() + "/report.txt", "the user's own file\n");
    EXPECT_EQ(testing::thrownCase([&] { exportCopy(edit, "report.txt"); }),
              TervalaneError::Case::destinationExists);
    EXPECT_EQ(readBytes(exports() + "/report.txt"), "the user's own file\n");
    EXPECT_EQ(namesIn(exports()), std::vector<std::string>{"report.txt"});
}

TEST_F(LocalCopyExports, StopWhenWhatWasProvenChanges) {
    struct Case {
        const char* what;
        std::function<void(const RemoteEdit&, CancellationToken&)> meanwhile;
        // Where a leftover would lie: a renamed folder takes its contents along, so the swap row
        // looks in the moved one.
        std::string leftIn;
        TervalaneError::Case failure = TervalaneError::Case::changedSource;
    };
    const std::vector<Case> cases = {
        {"a save to Working",
         [](const RemoteEdit& edit, CancellationToken&) {
             std::ofstream(edit.file("Working"), std::ios::app) << "!";
         },
         exports()},
        {"the folder swapped at its path",
         [&](const RemoteEdit&, CancellationToken&) {
             // The grant was made for the folder now moved away; the new one at the old path must
             // not be taken for it.
             fs::rename(exports(), exports() + "-moved");
             fs::create_directory(exports());
         },
         exports() + "-moved"},
        {"a cancel", [](const RemoteEdit&, CancellationToken& token) { token.cancel(); }, exports(),
         TervalaneError::Case::cancelled},
    };
    for (const Case& c : cases) {
        // 8 << 20 is 8,388,608 bytes, enough to keep the copy running while the watcher reacts.
        const RemoteEdit edit = begin(testing::patternedBytes(8 << 20));
        const auto review = edit.localManagementReview(store(), *CancellationToken::make());
        const FolderGrant grant = FolderGrant::create(exports());
        std::optional<TervalaneError::Case> failure;
        {
            const auto token = CancellationToken::make();
            // Declared after the token its callback uses, so it is destroyed first. The block ends
            // the watch before the folders are checked and removed.
            const OnNewEntry during(exports(), ".tervalane-export-",
                                    [&] { c.meanwhile(edit, *token); });
            failure = testing::thrownCase(
                [&] { edit.exportLocalCopy(review, grant, "copy.bin", store(), *token); });
        }
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_TRUE(fs::is_empty(c.leftIn)) << c.what;
        fs::remove_all(exports() + "-moved");
        fs::remove_all(exports());
        fs::create_directory(exports());
    }
}

TEST_F(LocalCopyExports, ACancelAfterTheCommitStillGivesTheFile) {
    const RemoteEdit edit = begin(testing::patternedBytes(8 << 20));
    const auto token = CancellationToken::make();
    std::string exported;
    {
        // Watches for the final name, which appears only at the commit, so the cancel comes too
        // late to undo the export.
        const OnNewEntry committed(exports(), "copy.bin", [&] { token->cancel(); });
        exported = exportCopy(edit, "copy.bin", *token);
    }
    EXPECT_EQ(readBytes(exported), readBytes(edit.file("Working")));
    EXPECT_EQ(namesIn(exports()), std::vector<std::string>{"copy.bin"});
}

TEST_F(LocalCopyExports, IntoAFolderBelowALinkedHome) {
    fs::create_directories(place.file("real-home/Documents"));
    fs::create_directory_symlink(place.file("real-home"), place.file("home"));
    const RemoteEdit edit = begin("server text\n");
    const auto review = edit.localManagementReview(store(), *CancellationToken::make());
    const std::string exported =
        edit.exportLocalCopy(review, FolderGrant::create(place.file("home/Documents")),
                             "report.txt", store(), *CancellationToken::make());
    EXPECT_EQ(readBytes(place.file("home/Documents/report.txt")), "server text\n");
    // The grant was made through the link, but the path returned is the resolved one.
    EXPECT_EQ(exported, fs::canonical(place.file("real-home/Documents")).string() + "/report.txt");
}

} // namespace
} // namespace tervalane
