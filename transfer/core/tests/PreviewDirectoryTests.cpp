/*
 * Drives PreviewDirectory against real folders on disk. Publications go through SafeDownload,
 * whose last callback passes the published folder and file to recordPublication; fileURL then
 * tells whether the recorded file is still in place. The destructor does the clean-up, so the
 * tests close an inner scope first and look at the disk afterwards, through path strings copied
 * out of the object beforehand.
 */
#include "platform/FileSystem.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/PreviewDirectory.h"
#include "transfer/core/SafeDownload.h"
#include "transport/tests/ErrorMatchers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Case = TervalaneError::Case;

std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Downloads text into folder the way the preview flow does, with recorder's
// publication callback.
void download(const std::string& folder, const std::string& name, const std::string& text,
              PreviewDirectory& recorder) {
    const auto token = CancellationToken::make();
    SafeDownload::run(
        folder, name, static_cast<std::int64_t>(text.size()), *token,
        [&](int partial) {
            ASSERT_EQ(::write(partial, text.data(), text.size()), ssize_t(text.size()));
        },
        [] {}, [&](int published, int file) { recorder.recordPublication(published, file); });
}

void publish(PreviewDirectory& preview, const std::string& name, const std::string& text) {
    download(preview.url(), name, text, preview);
}

bool isEmpty(const std::string& folder) {
    return fs::is_empty(folder);
}

TEST(PreviewDirectory, RefusesUnsafeNamesBeforeCreatingAnything) {
    testing::TemporaryFolder parent;
    // "tab\there" holds a real tab character, so control characters count as unsafe just like
    // separators and dot names.
    for (const char* name : {"", ".", "..", "a/b", "tab\there"})
        EXPECT_EQ(testing::thrownCase([&] { PreviewDirectory(parent.path(), name); }),
                  Case::unsafeName)
            << name;
    EXPECT_TRUE(isEmpty(parent.path()));
    // A good name under a missing parent fails as localIO, which keeps disk trouble apart from a
    // refused name.
    EXPECT_EQ(testing::thrownCase([&] { PreviewDirectory(parent.file("missing"), "a"); }),
              Case::localIO);
}

TEST(PreviewDirectory, ShowsThePublishedFileAndRemovesItsFolderAfterwards) {
    testing::TemporaryFolder parent;
    fs::create_directory(parent.file("real"));
    // The preview is opened through a link, yet its url() must lie under "real": the parent path
    // is resolved.
    fs::create_directory_symlink(parent.file("real"), parent.file("link"));
    std::string folder;
    {
        PreviewDirectory preview(parent.file("link"), "report.txt");
        PreviewDirectory other(parent.file("link"), "report.txt");
        folder = preview.url();
        EXPECT_EQ(fs::path(folder).parent_path(), parent.file("real"));
        EXPECT_NE(folder, other.url());
        EXPECT_EQ(fs::path(folder).filename().string().rfind("Tervalane-preview-", 0), 0u);
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        EXPECT_EQ(preview.fileURL(), std::nullopt);

        // A publication into another folder is not ours.
        download(other.url(), "report.txt", "elsewhere", preview);
        EXPECT_EQ(preview.fileURL(), std::nullopt);

        publish(preview, "report.txt", "first");
        ASSERT_EQ(preview.fileURL(), folder + "/report.txt");
        // A second publication does not replace the first.
        publish(preview, "second.txt", "second");
        EXPECT_EQ(preview.fileURL(), folder + "/report.txt");
        // Neither leftover was recorded by the object whose folder holds it: "second.txt" came
        // after the first publication, and the file in other's folder was reported to preview.
        // They are removed by hand so that both folders can go when the scope ends.
        fs::remove(folder + "/second.txt");
        fs::remove(other.url() + "/report.txt");
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(isEmpty(parent.file("real")));
}

TEST(PreviewDirectory, LeavesWhatWasPutInPlaceOfItsFileOrFolder) {
    testing::TemporaryFolder parent;
    std::string folder;
    {
        PreviewDirectory preview(parent.path(), "a.txt");
        folder = preview.url();
        publish(preview, "a.txt", "ours");
        std::ofstream(parent.file("theirs")) << "theirs";
        // The rename puts a different file under the same name, so a check by name alone would
        // still accept it. The recorded identity has to differ for fileURL to turn empty.
        fs::rename(parent.file("theirs"), folder + "/a.txt");
        EXPECT_EQ(preview.fileURL(), std::nullopt);
    }
    EXPECT_EQ(read(folder + "/a.txt"), "theirs");

    std::string moved = parent.file("moved");
    std::string stand;
    {
        PreviewDirectory preview(parent.path(), "b.txt");
        publish(preview, "b.txt", "ours");
        fs::rename(preview.url(), moved);
        EXPECT_EQ(preview.fileURL(), std::nullopt);
        // Something else now at the old path is not removed either.
        stand = preview.url();
        fs::create_directory(stand);
    }
    // The file went through the kept folder descriptor; the moved folder stays.
    EXPECT_TRUE(fs::is_directory(moved));
    EXPECT_TRUE(isEmpty(moved));
    EXPECT_TRUE(fs::is_directory(stand));
}

} // namespace
} // namespace tervalane
