/*
 * Checks where an edit's local operations put things on disk: the folders prepared for a
 * replacement, the quarantine beside the edit folder, and the Trash with its info files. The tests
 * call the single steps of RemoteEdit directly, and trashed() strings them together into a
 * complete move to the Trash. Its result feeds the tests on receipts and on confirming a removal.
 * The Trash lies in the data home, which XDG_DATA_HOME selects.
 */
#include "BegunCopy.h"
#include "platform/Trash.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "transport/tests/ErrorMatchers.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using testing::proofOf;
using testing::readBytes;
using testing::writeBytes;

class OperationFolders : public testing::BegunCopy {
protected:
    // The copy moved aside to its quarantine folder and handed to the Trash,
    // its journal recording where it went.
    RemoteEdit trashed(const std::string& bytes) {
        RemoteEdit edit = begin(bytes);
        RemoteEdit::LocalOperation operation;
        operation.id = Uuid::random();
        operation.kind = RemoteEdit::LocalOperation::Kind::trash;
        // The identity and the proofs must be taken before the move, while the edit's paths still
        // lead to the files.
        operation.root = RemoteEdit::directoryIdentity(edit.folder());
        operation.files = {proofOf(edit, Location::working()), proofOf(edit, Location::original())};
        const std::string quarantine = edit.trashQuarantine(operation);
        RemoteEdit::moveExclusive(edit.folder(), quarantine);
        operation.trashReceipt = RemoteEdit::nativeTrash(quarantine);
        // The later checks work from this journal, so it needs the receipt and the proofs
        // together.
        edit.localOperation = operation;
        return edit;
    }
};

mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string trashFolder() {
    return testing::LinkedDataHome::real() + "/Trash";
}

TEST_F(OperationFolders, TheQuarantineLiesBesideTheEditFolder) {
    const RemoteEdit edit = begin("server text\n");
    RemoteEdit::LocalOperation operation;
    operation.id = Uuid::random();
    const std::string quarantine = edit.trashQuarantine(operation);
    // A shared parent lets a plain rename do the move, without copying any bytes.
    EXPECT_EQ(fs::path(quarantine).parent_path(), fs::path(edit.folder()).parent_path());
    EXPECT_EQ(fs::path(quarantine).filename().string(),
              "Tervalane Working Copy-" + edit.id().text() + "-" + operation.id.text());
    // The prefix has 23 characters and each UUID text 36, with one hyphen between them: 23 + 36 +
    // 1 + 36 = 96.
    EXPECT_EQ(fs::path(quarantine).filename().string().size(), 96u);
}

TEST_F(OperationFolders, PreparedFoldersArePrivateAndOnlyEmptyOnesAreRemoved) {
    const RemoteEdit edit = begin("server text\n");
    const Uuid operation = Uuid::random();
    // Makes the folders leading to the file but not the file itself, whose path it returns.
    const std::string replacement = edit.prepareDirectory(Location::replacement(operation));
    EXPECT_EQ(replacement,
              edit.folder() + "/LocalOperations/" + operation.text() + "/Replacement/report.txt");
    EXPECT_FALSE(fs::exists(replacement));
    for (const std::string& folder :
         {edit.folder() + "/LocalOperations", fs::path(replacement).parent_path().string()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    // Asking again for the same operation must accept the folders that are already there.
    EXPECT_EQ(edit.prepareDirectory(Location::replacement(operation)), replacement);

    // With a file inside, the removal has to leave the folders alone. Once the file is gone, the
    // same call clears them up to and including LocalOperations.
    writeBytes(replacement, "kept");
    edit.removeEmptyOperationDirectories(operation);
    EXPECT_EQ(readBytes(replacement), "kept");
    fs::remove(replacement);
    edit.removeEmptyOperationDirectories(operation);
    EXPECT_FALSE(fs::exists(edit.folder() + "/LocalOperations"));
}

TEST_F(OperationFolders, TheTrashKeepsWhereAnItemCameFrom) {
    const RemoteEdit first = trashed("first\n");
    const std::string receipt = *first.localOperation->trashReceipt;
    const std::string quarantine = first.trashQuarantine(*first.localOperation);
    EXPECT_EQ(receipt, trashFolder() + "/files/" + fs::path(quarantine).filename().string());
    EXPECT_EQ(readBytes(receipt + "/Working/report.txt"), "first\n");
    // An item in files has its partner in info under the same name plus .trashinfo, as the
    // freedesktop.org Trash layout has it.
    const std::string info =
        readBytes(trashFolder() + "/info/" + fs::path(receipt).filename().string() + ".trashinfo");
    // Compares only the beginning, because the deletion date differs from run to run.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + platform::trashInfoPath(quarantine) +
                                 "\nDeletionDate="))
        << info;
    EXPECT_NE(platform::trashInfoPath(quarantine).find("Tervalane%20Working%20Copy-"),
              std::string::npos);

    // The same name once more: the second item gets the next free name.
    fs::create_directory(quarantine);
    const std::string second = RemoteEdit::nativeTrash(quarantine);
    EXPECT_EQ(second, receipt + " 2");
    EXPECT_TRUE(
        fs::exists(trashFolder() + "/info/" + fs::path(second).filename().string() + ".trashinfo"));
}

TEST_F(OperationFolders, ATrashOnAnotherFileSystemTakesNothing) {
    const RemoteEdit edit = begin("server text\n");
    // /dev/shm is normally a tmpfs, so a rename from the edit folder into it fails. mkdtemp writes
    // the final name over the X characters, which is why this is a writable array.
    char elsewhere[] = "/dev/shm/tervalane-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(elsewhere), nullptr);
    // Copied into a string at once, because the pointer from getenv may become invalid when setenv
    // changes the variable.
    const std::string data = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", elsewhere, 1);
    // Held until XDG_DATA_HOME is restored, so that a failing check cannot leave later tests with
    // the wrong data home.
    std::optional<RemoteEditManagementFailure::Case> failure;
    try {
        RemoteEdit::nativeTrash(edit.folder());
    } catch (const RemoteEditManagementFailure& refused) {
        failure = refused.kind();
    }
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(failure, RemoteEditManagementFailure::Case::nativeTrashUnavailable);
    EXPECT_EQ(readBytes(edit.file("Working")), "server text\n");
    // The home trash on the other file system is not even opened.
    for (const char* part : {"/Trash/files", "/Trash/info"})
        EXPECT_FALSE(fs::exists(std::string(elsewhere) + part)) << part;
    fs::remove_all(elsewhere);
}

TEST_F(OperationFolders, ATrashedCopyIsConfirmedOnlyWhileItIsInTheTrashAlone) {
    const RemoteEdit edit = trashed("server text\n");
    const std::string receipt = *edit.localOperation->trashReceipt;
    EXPECT_NO_THROW(edit.checkTrashRemoval());

    // Even an empty folder at the old place must be noticed, since the copy is then no longer in
    // the Trash alone.
    fs::create_directory(edit.folder());
    try {
        edit.checkTrashRemoval();
        ADD_FAILURE() << "the edit folder made again was not noticed";
    } catch (const RemoteEditManagementFailure& failure) {
        EXPECT_EQ(failure, RemoteEditManagementFailure::retained(edit.folder()));
    }
    // Removed so that the next check can fail only because of the exchanged file.
    fs::remove(edit.folder());

    const std::string working = receipt + "/Working/report.txt";
    // The rename puts a different file with the same name and the same bytes in place. The check
    // must still fail, so equal contents alone do not confirm the copy.
    writeBytes(working + ".new", readBytes(working));
    fs::rename(working + ".new", working);
    EXPECT_EQ(testing::thrownCase([&] { edit.checkTrashRemoval(); }),
              TervalaneError::Case::changedSource);
}

} // namespace
} // namespace tervalane
