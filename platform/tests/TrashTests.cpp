#include "platform/Trash.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tervalane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Trash, InfoPathsAreEncodedByteForByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/ada/notes.txt", "/home/ada/notes.txt"},
        {"/home/ada/Working Copy-1", "/home/ada/Working%20Copy-1"},
        {"/tmp/a%b#c?d", "/tmp/a%25b%23c%3Fd"},
        {"/tmp/caf\xC3\xA9", "/tmp/caf%C3%A9"},
        {"/tmp/\xFF~_.", "/tmp/%FF~_."},
    };
    for (const auto& [path, encoded] : cases)
        EXPECT_EQ(trashInfoPath(path), encoded) << path;
}

TEST(Trash, ANameTakenInEitherFolderMovesOnToTheNextOne) {
    const testing::TemporaryFolder place;
    const std::string trash = place.file("Trash");
    fs::create_directories(trash + "/files/notes.txt");
    fs::create_directories(trash + "/info");
    std::ofstream(trash + "/info/notes.txt.2.trashinfo") << "[Trash Info]\n";
    std::ofstream(place.file("notes.txt")) << "text";
    const std::string receipt = moveToTrash(place.file("notes.txt"), trash);
    EXPECT_EQ(receipt, trash + "/files/notes.txt.3");
    EXPECT_FALSE(fs::exists(place.file("notes.txt")));
    EXPECT_FALSE(fs::exists(trash + "/info/notes.txt.trashinfo"));
    std::ifstream info(trash + "/info/notes.txt.3.trashinfo");
    std::string first, second;
    std::getline(info, first);
    std::getline(info, second);
    EXPECT_EQ(first, "[Trash Info]");
    EXPECT_EQ(second, "Path=" + trashInfoPath(place.file("notes.txt")));
}

} // namespace
} // namespace tervalane::platform
