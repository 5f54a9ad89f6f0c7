/*
 * Runs the trash functions against real folders and checks what ends up on disk as well as what is
 * returned. The cases cover the encoding of a recorded path, the choice of a free name, the move
 * of files and whole folders, and the choice of trash folder for a file system. In the layout
 * checked here an item lies in files/ while info/ holds a record of the same name plus .trashinfo,
 * and the receipt is the path in files/. The last test writes to the real /dev/shm and so clears
 * its entries by hand.
 */
#include "platform/Trash.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Trash, InfoPathsAreEncodedByteForByte) {
    // Slashes and unreserved characters stay, and other bytes become % with two upper-case hex
    // digits. é is the bytes C3 A9 and gives %C3%A9. The lone FF is not valid UTF-8 and still
    // gives %FF, so the path must not be decoded as text first.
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
    // Each half of the trash blocks one name: notes.txt exists only in files (as a folder),
    // "notes.txt 2" only as a record in info. The first name free in both is "notes.txt 3".
    fs::create_directories(trash + "/files/notes.txt");
    fs::create_directories(trash + "/info");
    std::ofstream(trash + "/info/notes.txt 2.trashinfo") << "[Trash Info]\n";
    std::ofstream(place.file("notes.txt")) << "text";
    const std::string receipt = moveToTrash(place.file("notes.txt"), trash);
    EXPECT_EQ(receipt, trash + "/files/notes.txt 3");
    EXPECT_FALSE(fs::exists(place.file("notes.txt")));
    // A candidate name that turned out to be taken must not leave a record behind without its
    // item.
    EXPECT_FALSE(fs::exists(trash + "/info/notes.txt.trashinfo"));
    std::ifstream info(trash + "/info/notes.txt 3.trashinfo");
    std::string first, second;
    std::getline(info, first);
    std::getline(info, second);
    EXPECT_EQ(first, "[Trash Info]");
    EXPECT_EQ(second, "Path=" + trashInfoPath(place.file("notes.txt")));
}

TEST(Trash, AWholeFolderMovesWithItsContents) {
    const testing::TemporaryFolder place;
    const std::string trash = place.file("Trash");
    // Only the trash folder itself exists, so files and info have to be created by the move.
    fs::create_directory(trash);
    fs::create_directories(place.file("album/inner"));
    std::ofstream(place.file("album/inner/photo")) << "pixels";
    // The link's relative target still resolves after the move. Reading back its text shows that
    // it arrived as a link and not as a copy of the photo.
    fs::create_symlink("inner/photo", place.file("album/link"));
    const std::string receipt = moveToTrash(place.file("album"), trash);
    EXPECT_EQ(receipt, trash + "/files/album");
    EXPECT_FALSE(fs::exists(place.file("album")));
    std::ifstream photo(receipt + "/inner/photo");
    std::string pixels;
    std::getline(photo, pixels);
    EXPECT_EQ(pixels, "pixels");
    EXPECT_EQ(fs::read_symlink(receipt + "/link"), "inner/photo");
    EXPECT_TRUE(fs::exists(trash + "/info/album.trashinfo"));
}

// The top folder of a file system: its shared ".Trash" only when that is a
// real sticky folder, else the user's own ".Trash-<uid>".
TEST(Trash, ASharedTopTrashCountsOnlyAsARealStickyFolder) {
    const uid_t uid = ::getuid();
    const std::string user = std::to_string(uid);
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string expected;
    } cases[] = {
        {"none", [](const std::string&) {}, "/.Trash-" + user},
        {"a sticky folder",
         [](const std::string& top) {
             // The mode is set separately because create_directory is subject to the umask and
             // would not set the sticky bit.
             fs::create_directory(top + "/.Trash");
             ::chmod((top + "/.Trash").c_str(), 01777);
         },
         "/.Trash/" + user},
        {"a folder that is not sticky",
         [](const std::string& top) {
             fs::create_directory(top + "/.Trash");
             ::chmod((top + "/.Trash").c_str(), 0777);
         },
         "/.Trash-" + user},
        {"a link to a sticky folder",
         [](const std::string& top) {
             // The target passes the sticky test by itself, so being reached through a link is the
             // only ground for rejecting it.
             fs::create_directory(top + "/elsewhere");
             ::chmod((top + "/elsewhere").c_str(), 01777);
             fs::create_directory_symlink("elsewhere", top + "/.Trash");
         },
         "/.Trash-" + user},
    };
    for (const auto& c : cases) {
        // A fresh top for each case keeps one case's folders from deciding the next.
        const testing::TemporaryFolder top;
        c.make(top.path());
        EXPECT_EQ(topTrashFolder(top.path(), uid), top.path() + c.expected) << c.what;
        struct stat made {};
        // lstat does not follow links, so a link in this place would fail the folder check below.
        ASSERT_EQ(::lstat((top.path() + c.expected).c_str(), &made), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(made.st_mode)) << c.what;
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode
        // must be exactly 0700.
        EXPECT_EQ(made.st_mode & 07777, 0700u) << c.what;
        EXPECT_FALSE(fs::exists(top.path() + "/elsewhere/" + user)) << c.what;
    }
}

TEST(Trash, AUserTrashThatIsALinkOrSomeoneElsesIsRefused) {
    const uid_t uid = ::getuid();
    const std::string own = "/.Trash-" + std::to_string(uid);
    const testing::TemporaryFolder top;
    fs::create_directory(top.file("target"));
    // The target is an ordinary folder of the same user, which leaves the link as the only reason
    // to refuse.
    fs::create_directory_symlink("target", top.path() + own);
    EXPECT_THROW(topTrashFolder(top.path(), uid), TrashUnavailable);
    // Owned by another user: as root, a folder given away.
    fs::remove(top.path() + own);
    fs::create_directory(top.path() + own);
    // Without the privilege to give files away chown fails and this half is skipped. A group of -1
    // leaves the group unchanged.
    if (::chown((top.path() + own).c_str(), uid + 1, static_cast<gid_t>(-1)) == 0) {
        EXPECT_THROW(topTrashFolder(top.path(), uid), TrashUnavailable);
    }
}

// A tmpfs is another file system than the test's home: its items go to the
// trash at its top, never copied into the home trash.
TEST(Trash, AnItemOnAnotherFileSystemGoesToTheTrashAtItsTop) {
    const testing::TemporaryFolder home;
    testing::ScopedEnvironment environment;
    environment.home(home.path());
    char shm[] = "/dev/shm/tervalane-trash-item-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array.
    ASSERT_NE(::mkdtemp(shm), nullptr);
    const std::string folder = shm;
    std::ofstream(folder + "/note") << "text";
    const std::string trash = trashFolderFor(folder);
    EXPECT_EQ(trash, "/dev/shm/.Trash-" + std::to_string(::getuid()));
    const std::string receipt = moveToTrash(folder + "/note");
    // Only the start is compared, because this trash outlives the test and may already hold a
    // "note", which leads to a numbered name.
    EXPECT_TRUE(receipt.starts_with(trash + "/files/note")) << receipt;
    EXPECT_FALSE(fs::exists(folder + "/note"));
    EXPECT_FALSE(fs::exists(homeTrashFolder() + "/files"));
    // The clean-up takes the name from the receipt for the same reason, and leaves the trash
    // folder since it may hold other items.
    const std::string name = fs::path(receipt).filename().string();
    fs::remove(receipt);
    fs::remove(trash + "/info/" + name + ".trashinfo");
    fs::remove_all(folder);
    EXPECT_EQ(trashFolderFor(home.path()), homeTrashFolder());
}

} // namespace
} // namespace tervalane::platform
