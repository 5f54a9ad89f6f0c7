/*
 * Checks how a file URI offered as a save destination becomes an answer letter and a local path.
 * One table of URIs runs against a real temporary folder that holds a directory and a link to it,
 * and each row fixes both results: 'S' comes with a path, while 'F' and 'E' rows expect an empty
 * one.
 */
#include "testing/TemporaryFolder.h"
#include "ui/browser/DirectSaveDestination.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;

TEST(DirectSaveDestination, OnlyLocalFileUrisIntoUnlinkedFoldersWithAValidName) {
    testing::TemporaryFolder temporary;
    // Canonical, because the temporary folder's own path may lead through a link, and a link on
    // the way gets 'E', as the "/link/a.txt" row shows.
    const std::string folder = fs::canonical(temporary.path()).string();
    fs::create_directory(folder + "/real");
    fs::create_directory_symlink(folder + "/real", folder + "/link");
    const struct {
        std::string uri;
        char answer;
        std::string path; // within folder, when taken
    } cases[] = {
        {"file://" + folder + "/a.txt", 'S', "/a.txt"},
        {"file://localhost" + folder + "/a.txt", 'S', "/a.txt"},
        {"FILE://LocalHost" + folder + "/a.txt", 'S', "/a.txt"},
        {"file://workstation" + folder + "/a.txt", 'S', "/a.txt"},
        {"file://" + folder + "/real/caf%C3%A9%20menu.txt", 'S', "/real/café menu.txt"},
        {"file://" + folder + "//real/./a.txt", 'S', "/real/a.txt"},
        {"file://" + folder + "/real/../a.txt", 'S', "/a.txt"},
        // Not a local place: the receiving program should try another way.
        {"file://elsewhere" + folder + "/a.txt", 'F', ""},
        {"file:" + folder + "/a.txt", 'F', ""},
        {"sftp://" + folder + "/a.txt", 'F', ""},
        {"file://", 'F', ""},
        {"", 'F', ""},
        {"file://" + folder + "/a%2", 'F', ""},
        {"file://" + folder + "/a%zz.txt", 'F', ""},
        {"file://" + folder + "/a%00.txt", 'F', ""},
        {"file://" + folder + "/a.txt?x=1", 'F', ""},
        {"file://" + folder + "/a.txt#top", 'F', ""},
        // A local place that is refused.
        {"file://" + folder + "/", 'E', ""},
        {"file://" + folder + "/..", 'E', ""},
        {"file://" + folder + "/a%2Fb.txt", 'E', ""},
        {"file://" + folder + "/a%0Ab.txt", 'E', ""},
        {"file://" + folder + "/%FF.txt", 'E', ""},
        {"file://" + folder + "/" + std::string(1025, 'n'), 'E', ""},
        {"file://" + folder + "/link/a.txt", 'E', ""},
        {"file://" + folder + "/missing/a.txt", 'E', ""},
    };
    for (const auto& c : cases) {
        // The host name differs in letter case from the "workstation" row, which must be taken all
        // the same.
        const DirectSaveDestination destination = directSaveDestination(c.uri, "WorkStation");
        EXPECT_EQ(destination.answer, c.answer) << c.uri;
        // The table keeps paths relative: "/real/a.txt" is compared with the folder in front,
        // while an empty entry stands for no path at all.
        EXPECT_EQ(destination.path, c.path.empty() ? "" : folder + c.path) << c.uri;
    }
}

} // namespace
} // namespace tervalane
