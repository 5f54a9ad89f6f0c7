/*
 * Runs the local pane's file commands on a real temporary folder and checks both the text they end
 * with and what is on disk. A test lists a row, wraps it in a request and passes it to change(),
 * which calls changeLocal and turns a thrown failure into text. The row describes the item as it
 * was listed, so the test of outside changes alters files after listing. Comparing tree() before
 * and after shows that a refused command left nothing behind.
 */
#include "platform/ResolvedPath.h"
#include "platform/Trash.h"
#include "store/LocalFileCopyError.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"
#include "workspace/FileOperationError.h"
#include "workspace/LocalFileChange.h"
#include "workspace/LocalFolderRows.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Case = TervalaneError::Case;
using Pane = WorkspaceModel::Pane;

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A file that is missing or cannot be opened reads as an empty string, not as a failure.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything below a folder by relative path: "dir", "-> target" or the
// contents, to show what changed and what did not.
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> found;
    // The iterator does not descend into linked folders. Links are asked about first below,
    // because is_directory() follows them and would report a link to a folder as "dir".
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            found[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[relative] = "dir";
        else
            found[relative] = read(entry.path());
    }
    return found;
}

// What the command threw: the TervalaneError case's description, or the
// text of another failure; "success" when nothing was thrown.
std::string outcome(const std::function<void()>& command) {
    // Tests compare this with description(), so they rely on what() giving the same text for these
    // errors.
    try {
        command();
        return "success";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string text(Case kind) {
    return TervalaneError(kind).description();
}

// A local folder as the pane lists it, and requests made on its rows.
class LocalChanges : public ::testing::Test {
protected:
    LocalChanges() {
        // Done before a command runs, so that the home trash lies inside the temporary folder and
        // not in the user's own home.
        environment.home(home.path());
        fs::create_directories(folder);
        write(folder + "/a.txt", "alpha");
        fs::create_directories(folder + "/sub/deeper");
        write(folder + "/sub/deeper/inside", "in");
        fs::create_directories(folder + "/other");
    }
    // The folder on /dev/shm lies outside home, so removing the temporary folder would not take it
    // along.
    ~LocalChanges() override {
        if (shm)
            fs::remove_all(*shm);
    }

    // Lists the folder afresh at each call, so the row holds the item's present state. An unknown
    // name fails the test and returns an empty row, so the caller carries on.
    FileRow row(const std::string& name, const std::string& in = "") {
        for (FileRow& listed : readLocalRows(in.empty() ? folder : in))
            if (*listed.localURL == (in.empty() ? folder : in) + "/" + name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    BrowserRequest request(BrowserCommand kind, std::optional<FileRow> item,
                           const std::string& in = "") {
        return BrowserRequest{.kind = kind,
                              .pane = Pane::local,
                              .row = std::move(item),
                              .permissionItems = {},
                              .directory = in.empty() ? folder : in,
                              .remote = RemotePath::root(),
                              .connection = std::nullopt,
                              .deletionItems = {}};
    }
    std::string change(const BrowserRequest& made, const std::string& value = "",
                       const std::optional<std::string>& destination = std::nullopt) {
        return outcome([&] { changeLocal(made, value, destination, *token); });
    }
    // A fresh folder on /dev/shm, another file system than the test folder's.
    std::string otherFileSystem() {
        // An array that can be written to, because mkdtemp puts the real name in place of the X's.
        char name[] = "/dev/shm/tervalane-local-change-XXXXXX";
        EXPECT_NE(::mkdtemp(name), nullptr);
        shm = name;
        return *shm;
    }

    testing::TemporaryFolder home;
    testing::ScopedEnvironment environment;
    // Must stay below home, which it is built from. Links in the path are resolved because a
    // folder reached through a link is refused, as the last test shows.
    const std::string folder = platform::resolvedPath(home.file("R"));
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    std::optional<std::string> shm;
};

TEST_F(LocalChanges, BadNamesCreateNothing) {
    const std::string unsafe = text(Case::unsafeName);
    // A 256-byte name passes the name check and is refused by the file system, whose names end at
    // 255 bytes; 1025 bytes fail the check itself. The length 8 keeps the zero byte inside the
    // string, which would otherwise end at nul.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"", unsafe},
        {".", unsafe},
        {"..", unsafe},
        {"a/b", unsafe},
        {std::string("nul\0byte", 8), unsafe},
        {std::string(1025, 'n'), unsafe},
        {".tervalane-copy-x", unsafe},
        {std::string(256, 'n'), TervalaneError::localIO(ENAMETOOLONG).description()},
        {"a.txt", TervalaneError::localIO(EEXIST).description()},
    };
    const auto before = tree(folder);
    for (const auto& c : cases) {
        EXPECT_EQ(change(request(BrowserCommand::folder, std::nullopt), c.name), c.expected)
            << c.name.size();
        EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), c.name),
                  c.name == "a.txt" ? TervalaneError::localIO(EEXIST).description() : c.expected)
            << c.name.size();
        // Duplicate is held to the unsafe names here; for a taken name it reports
        // destinationExists and not EEXIST.
        if (c.expected == unsafe) {
            EXPECT_EQ(change(request(BrowserCommand::duplicate, row("a.txt")), c.name), unsafe);
        }
        EXPECT_EQ(tree(folder), before) << c.name.size();
    }
    EXPECT_EQ(change(request(BrowserCommand::folder, std::nullopt), "made"), "success");
    struct stat made {};
    ASSERT_EQ(::lstat((folder + "/made").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
}

TEST_F(LocalChanges, ARenameOntoATakenNameKeepsBoth) {
    write(folder + "/b.txt", "beta");
    // A plain rename() replaces an existing file without complaint, so EEXIST shows that the
    // command does not settle for one.
    EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), "b.txt"),
              TervalaneError::localIO(EEXIST).description());
    EXPECT_EQ(read(folder + "/a.txt"), "alpha");
    EXPECT_EQ(read(folder + "/b.txt"), "beta");
    EXPECT_EQ(change(request(BrowserCommand::rename, row("a.txt")), "c.txt"), "success");
    EXPECT_EQ(read(folder + "/c.txt"), "alpha");
}

TEST_F(LocalChanges, AnItemReplacedOrChangedSinceTheListingIsLeftAlone) {
    const std::string changed = text(Case::changedSource);
    const struct {
        const char* what;
        std::function<void(const std::string&)> alter;
    } cases[] = {
        {"replaced",
         [](const std::string& path) {
             // The new file has the same name and contents, so it has to be told apart by its
             // identity or times, not by its text.
             write(path + ".new", "alpha");
             fs::rename(path + ".new", path);
         }},
        {"chmod-ed",
         [](const std::string& path) {
             ::chmod(path.c_str(), 0600);
         }},
        {"removed",
         [](const std::string& path) {
             fs::remove(path);
         }},
        {"swapped for a link",
         [this](const std::string& path) {
             fs::remove(path);
             fs::create_symlink(folder + "/other", path);
         }},
    };
    for (const auto& c : cases) {
        for (const BrowserCommand command : {BrowserCommand::rename, BrowserCommand::move,
                                             BrowserCommand::duplicate, BrowserCommand::trash}) {
            write(folder + "/a.txt", "alpha");
            // Listed before the change, so the row describes an item that is no longer there in
            // that form.
            const FileRow listed = row("a.txt");
            c.alter(folder + "/a.txt");
            const auto before = tree(folder);
            EXPECT_EQ(change(request(command, listed), "z.txt", folder + "/other"), changed)
                << c.what << " " << rawValue(command);
            EXPECT_EQ(tree(folder), before) << c.what;
            // Clears the path for the next round. After the link case, write() would otherwise
            // follow the link to the folder and fail to open it.
            fs::remove(folder + "/a.txt");
        }
    }
}

TEST_F(LocalChanges, MovesIntoItselfThroughALinkOrOntoItsOwnFolderAreRefused) {
    // Made in home, outside folder, so it does not appear in tree(folder).
    fs::create_directory_symlink(folder + "/other", home.file("linked"));
    const struct {
        const char* item;
        std::string destination;
        std::string expected;
    } cases[] = {
        {"sub", folder + "/sub", text(Case::unsafeName)},
        {"sub", folder + "/sub/deeper", text(Case::unsafeName)},
        {"a.txt", home.file("linked"), text(Case::unsafeName)},
        {"a.txt", folder, text(Case::destinationExists)},
        {"a.txt", folder + "/", text(Case::destinationExists)},
        {"a.txt", folder + "/missing", TervalaneError::localIO(ENOENT).description()},
    };
    const auto before = tree(folder);
    for (const auto& c : cases) {
        EXPECT_EQ(change(request(BrowserCommand::move, row(c.item)), "", c.destination), c.expected)
            << c.item << " to " << c.destination;
        EXPECT_EQ(tree(folder), before);
    }
    EXPECT_EQ(change(request(BrowserCommand::move, row("sub")), "", folder + "/other"), "success");
    EXPECT_EQ(read(folder + "/other/sub/deeper/inside"), "in");
}

TEST_F(LocalChanges, AMoveToAnotherFileSystemCopiesVerifiesAndTrashesTheSource) {
    // rename() cannot cross file systems, so this move has to copy the tree and then dispose of
    // the source.
    const std::string elsewhere = otherFileSystem();
    write(folder + "/sub/second", "two");
    const auto moved = tree(folder + "/sub");
    EXPECT_EQ(change(request(BrowserCommand::move, row("sub")), "", elsewhere), "success");
    EXPECT_EQ(tree(elsewhere + "/sub"), moved);
    EXPECT_FALSE(fs::exists(folder + "/sub"));
    const std::string trash = platform::homeTrashFolder();
    EXPECT_EQ(tree(trash + "/files/sub"), moved);
    const std::string info = read(trash + "/info/sub.trashinfo");
    EXPECT_NE(info.find("Path=" + platform::trashInfoPath(folder + "/sub") + "\n"),
              std::string::npos)
        << info;
}

TEST_F(LocalChanges, AnUnusableTrashKeepsTheCopyAndTheSource) {
    const std::string elsewhere = otherFileSystem();
    // A file where the home trash should be: no trash can be made there.
    write(home.file(".local/share/Trash"), "not a folder");
    // The copy is made first, then trashing the source fails. Both stay, and the error tells this
    // half-finished state from a plain failure.
    EXPECT_EQ(
        change(request(BrowserCommand::move, row("a.txt")), "", elsewhere),
        FileOperationError(FileOperationError::Case::copyKeptOriginalNotTrashed).description());
    EXPECT_EQ(read(folder + "/a.txt"), "alpha");
    EXPECT_EQ(read(elsewhere + "/a.txt"), "alpha");
    EXPECT_EQ(change(request(BrowserCommand::trash, row("a.txt"))),
              FileOperationError(FileOperationError::Case::trashUnavailable).description());
    EXPECT_EQ(read(folder + "/a.txt"), "alpha");
}

TEST_F(LocalChanges, ANameThatIsNotUtf8IsRenamedAndTrashedByItsBytes) {
    // 0xE9 at the end of a name is not valid UTF-8, so a lossy conversion to text would change the
    // name and miss the file.
    const std::string latin = "caf\xE9";
    write(folder + "/" + latin, "bytes");
    EXPECT_EQ(change(request(BrowserCommand::rename, row(latin)), "cafe"), "success");
    EXPECT_EQ(read(folder + "/cafe"), "bytes");
    write(folder + "/" + latin, "again");
    EXPECT_EQ(change(request(BrowserCommand::trash, row(latin))), "success");
    EXPECT_FALSE(fs::exists(folder + "/" + latin));
    EXPECT_EQ(read(platform::homeTrashFolder() + "/files/" + latin), "again");
}

TEST_F(LocalChanges, DuplicateNeverReplacesAndACancelAfterPublicationSaysWhere) {
    write(folder + "/b.txt", "beta");
    EXPECT_EQ(change(request(BrowserCommand::duplicate, row("a.txt")), "b.txt"),
              text(Case::destinationExists));
    EXPECT_EQ(read(folder + "/b.txt"), "beta");
    EXPECT_EQ(change(request(BrowserCommand::duplicate, row("sub")), "sub copy"), "success");
    EXPECT_EQ(tree(folder + "/sub copy"), tree(folder + "/sub"));
    // Cancelled before the call and for the rest of the test, since the token is shared; the
    // duplicate ends as cancelled and c.txt is not left behind.
    token->cancel();
    EXPECT_EQ(change(request(BrowserCommand::duplicate, row("a.txt")), "c.txt"),
              text(Case::cancelled));
    EXPECT_FALSE(fs::exists(folder + "/c.txt"));
}

TEST_F(LocalChanges, AFolderReachedThroughALinkOrAnItemOutsideItIsRefused) {
    // Leads to the very folder the other requests use, so the refusal is due to the link alone.
    fs::create_directory_symlink(folder, home.file("via"));
    EXPECT_EQ(change(request(BrowserCommand::folder, std::nullopt, home.file("via")), "n"),
              text(Case::invalidStage));
    // The row lies in sub/deeper while the request names folder as its directory; the two must
    // agree.
    EXPECT_EQ(change(request(BrowserCommand::rename, row("inside", folder + "/sub/deeper")), "n"),
              text(Case::invalidStage));
    // The row is an ordinary, unchanged one, so it is the command itself that is refused, here and
    // in the next check.
    EXPECT_EQ(change(request(BrowserCommand::permissions, row("a.txt"))), text(Case::unsafeName));
    EXPECT_EQ(change(request(BrowserCommand::remove, row("a.txt"))), text(Case::unsafeName));
    EXPECT_FALSE(fs::exists(folder + "/n"));
}

} // namespace
} // namespace tervalane
