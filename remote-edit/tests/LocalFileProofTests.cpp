/*
 * Checks how a working copy is proven unchanged before a local operation may touch it. File proofs
 * and the identity of the edit folder stand for the expected state; the tests then add, swap or
 * move things on disk, or alter the record, and see whether checkTree, rootMatches, check and
 * currentForLocalOperation notice. File checks and record checks are separate: the first compare
 * with the disk, the last with the store.
 */
#include "BegunCopy.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/StoreFailure.h"
#include "transport/tests/ErrorMatchers.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Location = RemoteEdit::LocalLocation;
using testing::proofOf;
using testing::writeBytes;

class LocalFileProofs : public testing::BegunCopy {
protected:
    // Working and Original are the only files a newly begun copy holds, so these two proofs cover
    // its whole tree.
    std::vector<RemoteEdit::LocalFileProof> proofs(const RemoteEdit& edit) {
        return {proofOf(edit, Location::working()), proofOf(edit, Location::original())};
    }
    // Turns the result into text, so that a pass and each kind of failure can be compared in the
    // same way. Catching std::exception makes an unexpected error show up as its message.
    std::string treeFailure(const RemoteEdit& edit,
                            const std::vector<RemoteEdit::LocalFileProof>& files,
                            const FileIdentity& identity) {
        try {
            edit.checkTree(files, edit.folder(), identity, *CancellationToken::make());
            return "passed";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }
};

// Builds the full sentence, curly quotes included, so the tests also pin which path is named.
std::string unrecognized(const char* what, const std::string& path) {
    return std::string("An unrecognized local ") + what + " is kept at \u201c" + path +
           "\u201d. Review it before moving this working copy to Trash.";
}

TEST_F(LocalFileProofs, TheTreeHoldsOnlyTheProvenFiles) {
    // The step that leaves the stray entry also returns the expected text, since the path is known
    // only once the copy's folder exists.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& folder)> leave;
    };
    const std::vector<Case> cases = {
        {"an editor's backup",
         [](const std::string& folder) {
             writeBytes(folder + "/Working/report.txt~", "old");
             return unrecognized("file", folder + "/Working/report.txt~");
         }},
        {"a swap file",
         [](const std::string& folder) {
             writeBytes(folder + "/Working/.report.txt.swp", "swap");
             return unrecognized("file", folder + "/Working/.report.txt.swp");
         }},
        {"an editor's lock link",
         [](const std::string& folder) {
             // The link's target is not a file, so the check has to see the link itself. Following
             // it would find nothing and miss the entry.
             fs::create_symlink("ada@host.4242:1700000000", folder + "/Working/.#report.txt");
             return unrecognized("file", folder + "/Working/.#report.txt");
         }},
        {"a file manager's folder settings",
         [](const std::string& folder) {
             // This one lies at the top of the edit folder, next to Working, so the check cannot
             // be limited to the folders that hold proven files.
             writeBytes(folder + "/.directory", "[Dolphin]\n");
             return unrecognized("file", folder + "/.directory");
         }},
        {"an extra folder",
         [](const std::string& folder) {
             // The folder is empty, so it is reported for itself and not for a file in it.
             fs::create_directory(folder + "/Scratch");
             return unrecognized("folder", folder + "/Scratch");
         }},
        {"nothing",
         [](const std::string&) {
             return std::string("passed");
         }},
    };
    for (const Case& c : cases) {
        const RemoteEdit edit = begin("server text\n");
        // The identity is taken before the stray entry is added. New entries must be reported by
        // name and not as a replaced folder.
        const FileIdentity identity = RemoteEdit::directoryIdentity(edit.folder());
        const std::string expected = c.leave(edit.folder());
        EXPECT_EQ(treeFailure(edit, proofs(edit), identity), expected) << c.name;
    }
}

TEST_F(LocalFileProofs, AnEmptiedSnapshotFolderPassesOnlyWhenItsSnapshotWasRemoved) {
    for (const bool removed : {true, false}) {
        RemoteEdit edit = begin("server text\n");
        // No snapshot file is written, so the size and the 64 letters only fill the record.
        const RemoteEdit::PublicationSnapshot snapshot{Uuid::random(), 12, std::string(64, 'a')};
        RemoteEdit::PublishedRevision revision;
        revision.snapshot = snapshot;
        revision.target = edit.original();
        revision.localSnapshotRemoved = removed;
        // The list is set in memory and not saved: checkTree goes by the record it is called on.
        edit.publishedRevisions = std::vector{revision};
        const std::string emptied = edit.folder() + "/Publications/" + snapshot.id.text();
        fs::create_directories(emptied);
        // Without the removal mark the complaint names Publications itself, the topmost folder
        // that is not expected, and not the empty one inside it.
        EXPECT_EQ(treeFailure(edit, proofs(edit), RemoteEdit::directoryIdentity(edit.folder())),
                  removed ? "passed" : unrecognized("folder", edit.folder() + "/Publications"))
            << removed;
    }
}

TEST_F(LocalFileProofs, ALinkNamedLikeAProvenFileIsNeverFollowed) {
    const RemoteEdit edit = begin("server text\n");
    // The proofs are taken while Working is still a regular file.
    const auto files = proofs(edit);
    const std::string working = edit.localURL(Location::working());
    fs::remove(working);
    // The link leads to Original, which holds the same bytes. A check that followed it would
    // compare equal content, so only the link itself can give the swap away.
    fs::create_symlink(edit.localURL(Location::original()), working);
    EXPECT_EQ(treeFailure(edit, files, RemoteEdit::directoryIdentity(edit.folder())),
              RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy).description());
}

TEST_F(LocalFileProofs, AReplacedEditFolderIsRefused) {
    const RemoteEdit edit = begin("server text\n");
    const auto files = proofs(edit);
    const FileIdentity identity = RemoteEdit::directoryIdentity(edit.folder());
    // Renaming the old folder instead of deleting it keeps its inode in use, so the copy must get
    // a different one. Names and bytes are the same in both.
    fs::rename(edit.folder(), edit.folder() + "-aside");
    fs::copy(edit.folder() + "-aside", edit.folder(), fs::copy_options::recursive);
    EXPECT_EQ(testing::thrownCase([&] { edit.rootMatches(identity); }),
              TervalaneError::Case::changedSource);
    // checkTree gets the same old identity and must refuse as well, even though the copied files
    // look complete.
    EXPECT_EQ(treeFailure(edit, files, identity),
              TervalaneError(TervalaneError::Case::changedSource).description());
}

TEST_F(LocalFileProofs, AMovedFileKeepsOnlyItsDeviceAndInode) {
    const RemoteEdit edit = begin("server text\n");
    const auto proof = proofOf(edit, Location::working());
    const Uuid discard = Uuid::random();
    const std::string moved = edit.localURL(Location::discarded(discard));
    // The rename needs its destination folder to exist.
    fs::create_directories(fs::path(moved).parent_path());
    RemoteEdit::moveExclusive(edit.localURL(Location::working()), moved);
    // Checks the proof of Working against the file's new place, either as a moved file or by the
    // strict comparison.
    const auto checked = [&](bool asMoved) {
        return testing::thrownCase([&] {
            edit.check(proof, Location::discarded(discard), std::nullopt, asMoved,
                       *CancellationToken::make());
        });
    };
    // A rename keeps the device and inode, but Linux file systems commonly update the change time.
    // The check for a moved file allows that and the strict one does not.
    EXPECT_EQ(checked(true), std::nullopt);
    EXPECT_EQ(checked(false), TervalaneError::Case::changedSource);
}

TEST_F(LocalFileProofs, OnlyTheStoredRecordItselfPasses) {
    const RemoteEdit edit = begin("server text\n");
    RemoteEdit other = edit;
    other.detail = "Saved by another window";
    // This copy is never saved, so it differs from the stored record only in memory.
    RemoteEdit replacement = edit;
    replacement.uploadReplacement = true;
    // An empty result means the record passed. Only StoreFailure is turned into a value; another
    // exception would fail the test.
    const auto current = [&](const RemoteEdit& record) {
        try {
            record.currentForLocalOperation(store(), *CancellationToken::make());
            return std::optional<StoreFailure::Case>();
        } catch (const StoreFailure& failure) {
            return std::optional(failure.kind());
        }
    };
    EXPECT_EQ(current(edit), std::nullopt);
    EXPECT_EQ(current(replacement), StoreFailure::Case::editChanged);
    // The save makes the store newer than edit, which passed a moment ago, so this has to come
    // after the first check.
    other.save(store());
    EXPECT_EQ(current(edit), StoreFailure::Case::editChanged);
}

} // namespace
} // namespace tervalane
