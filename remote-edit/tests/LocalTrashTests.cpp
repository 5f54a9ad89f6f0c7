/*
 * Tests how moving a working copy to the Trash behaves when something goes wrong around it. The
 * move saves a journal, renames the edit folder to a quarantine path, hands that to a trash
 * function, saves the receipt and then removes the record. The tests break in through a replaced
 * trash function, an observer called after a step, or a change made between two calls. They then
 * check where the folder is, whether the record is still stored and, where a run was cut short,
 * that finishLocalRecovery completes it.
 */
#include "LocalOperationTesting.h"
#include "platform/Trash.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Failure = RemoteEditManagementFailure;
using testing::readBytes;
using testing::storedEdit;
using testing::thrownText;

// Compared with the text thrownText returns, so the tests depend on what() and description()
// giving the same string.
const std::string editChanged = StoreFailure(StoreFailure::Case::editChanged).description();

class LocalTrash : public testing::BegunCopy {
protected:
    RemoteEdit::LocalManagementReview review(const RemoteEdit& edit) {
        return edit.localManagementReview(store(), *CancellationToken::make());
    }
    // A copy moved to the Trash whose run stopped right after the receipt
    // was saved; the record as then stored.
    RemoteEdit trashedWithReceipt(const RemoteEdit& edit) {
        // The observer stops the run at the second save: the first stores the journal, the second
        // the receipt. At that point the folder is in the Trash and the record still exists.
        edit.save(store());
        try {
            edit.moveWorkingCopyToTrash(
                review(edit), store(), *CancellationToken::make(), RemoteEdit::nativeTrash,
                testing::stopAfter(RemoteEdit::LocalOperationStep::saved, 2));
            // Reached when the move ends without a second save. ADD_FAILURE is used because FAIL
            // returns without a value and cannot be used in a function that returns one.
            ADD_FAILURE() << "the receipt was not saved";
        } catch (const testing::StoppedAtStep&) {
        }
        return storedEdit(store(), edit.id());
    }
};

TEST_F(LocalTrash, ATrashThatTakesNothingKeepsTheFolderWholeAtItsQuarantine) {
    // mkdtemp writes the final name over the X characters, so this must be an array and not a
    // pointer to a literal. /dev/shm is normally a file system in memory, separate from the
    // workspace.
    char elsewhere[] = "/dev/shm/tervalane-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(elsewhere), nullptr);
    const std::vector<std::pair<const char*, RemoteEdit::TrashFunction>> trashes = {
        {"a failing trash",
         [](const std::string&) -> std::string {
             throw std::runtime_error("no Trash today");
         }},
        {"a trash on another file system",
         [&](const std::string& item) {
             return platform::moveToTrash(item, elsewhere);
         }},
    };
    for (const auto& [what, trash] : trashes) {
        const RemoteEdit edit = begin("server text\n");
        edit.save(store());
        // Paths are relative to the folder, so this list can be compared with the quarantine's
        // after the rename.
        const auto tree = testing::treeOf(edit.folder());
        const auto reviewed = review(edit);
        // The loop's trash is a structured binding, so it is captured by reference through an
        // initializer.
        std::string failure = thrownText([&, &trash = trash] {
            edit.moveWorkingCopyToTrash(reviewed, store(), *CancellationToken::make(), trash);
        });
        const RemoteEdit recorded = storedEdit(store(), edit.id());
        ASSERT_TRUE(recorded.localOperation) << what;
        const std::string quarantine = edit.trashQuarantine(*recorded.localOperation);
        EXPECT_EQ(failure, Failure::retained(quarantine).description()) << what;
        EXPECT_EQ(testing::treeOf(quarantine), tree) << what;
        EXPECT_FALSE(fs::exists(edit.folder())) << what;

        // The failing function was given to that one call; recovery takes none and gets the folder
        // into the Trash from its quarantine.
        const auto result = recorded.finishLocalRecovery(store(), *CancellationToken::make());
        EXPECT_EQ(readBytes(*result.retainedURL + "/Working/report.txt"), "server text\n") << what;
        EXPECT_FALSE(testing::isStored(store(), edit.id())) << what;
    }
    // Names of folders end in a slash, so folders the other Trash made for itself pass and a file
    // there fails.
    for (const std::string& path : testing::treeOf(elsewhere))
        EXPECT_TRUE(path.ends_with("/")) << "the other trash took " << path;
    fs::remove_all(elsewhere);
}

TEST_F(LocalTrash, ACancelOnceTheFolderIsAsideLeavesItForTheNextRun) {
    const RemoteEdit edit = begin("server text\n");
    edit.save(store());
    const auto token = CancellationToken::make();
    EXPECT_EQ(thrownText([&] {
                  edit.moveWorkingCopyToTrash(
                      review(edit), store(), *token, RemoteEdit::nativeTrash,
                      [&](RemoteEdit::LocalOperationStep step, const std::string&) {
                          // Cancels from inside the run, right after the folder reached its
                          // quarantine and before it is handed to the Trash.
                          if (step == RemoteEdit::LocalOperationStep::renamed)
                              token->cancel();
                      });
              }),
              TervalaneError(TervalaneError::Case::cancelled).description());
    const RemoteEdit recorded = storedEdit(store(), edit.id());
    const std::string quarantine = edit.trashQuarantine(*recorded.localOperation);
    EXPECT_EQ(readBytes(quarantine + "/Working/report.txt"), "server text\n");
    // Needs a new token, since the first one is already cancelled.
    const auto result = recorded.finishLocalRecovery(store(), *CancellationToken::make());
    EXPECT_EQ(readBytes(*result.retainedURL + "/Working/report.txt"), "server text\n");
    EXPECT_FALSE(fs::exists(quarantine));
    EXPECT_FALSE(testing::isStored(store(), edit.id()));
}

TEST_F(LocalTrash, AnUnrecognizedFileKeepsTheFolderWhereItIs) {
    const RemoteEdit edit = begin("server text\n");
    edit.save(store());
    // The review is taken before the file appears, so the refusal has to come from a check the
    // move makes itself.
    const auto reviewed = review(edit);
    const std::string hidden = edit.folder() + "/.directory";
    testing::writeBytes(hidden, "[Desktop Entry]\n");
    EXPECT_EQ(thrownText([&] {
                  edit.moveWorkingCopyToTrash(reviewed, store(), *CancellationToken::make());
              }),
              "An unrecognized local file is kept at \u201c" + hidden +
                  "\u201d. Review it before moving this working copy to Trash.");
    EXPECT_EQ(readBytes(edit.file("Working")), "server text\n");
    // The same stored form shows that the refusal came before a journal was saved.
    EXPECT_EQ(storedEdit(store(), edit.id()).storedForm(), edit.storedForm());
}

TEST_F(LocalTrash, TheRecordGoesOnlyWhileItIsTheOneThatWasTrashed) {
    struct Case {
        // An empty text means success, because thrownText returns an empty string when nothing is
        // thrown.
        const char* what;
        // Changes things after the trash step; gives the expected failure.
        std::function<std::string(RemoteEdit& trashed)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"nothing changed",
         [](RemoteEdit&) {
             return std::string();
         }},
        {"the record saved again",
         [this](RemoteEdit& trashed) {
             // Saves through a copy, so trashed keeps the older form and no longer matches the
             // store.
             RemoteEdit other = trashed;
             other.detail = "Saved by another window";
             other.save(store());
             return editChanged;
         }},
        {"the edit folder made again",
         [](RemoteEdit& trashed) {
             fs::create_directory(trashed.folder());
             return Failure::retained(trashed.folder()).description();
         }},
    };
    for (const Case& c : cases) {
        RemoteEdit trashed = trashedWithReceipt(begin("server text\n"));
        const std::string expected = c.meanwhile(trashed);
        EXPECT_EQ(thrownText([&] { RemoteEdit::removeTrashedRemoteEdit(store(), trashed); }),
                  expected)
            << c.what;
        // The record is gone exactly when no failure was expected.
        EXPECT_EQ(testing::isStored(store(), trashed.id()), !expected.empty()) << c.what;
        // Clears the empty folder one case makes; where there is none, remove just returns false.
        fs::remove(trashed.folder());
    }
}

TEST_F(LocalTrash, AnUploadReplacementIsRefusedWithoutReadingTheStore) {
    RemoteEdit edit = begin("server text\n");
    edit.uploadReplacement = true;
    // A store that fails whatever it is asked.
    SiteStore unusable("/dev/null/workspace");
    // /dev/null is not a folder, so no workspace can exist below it. Getting editChanged and not a
    // store error shows that the flag is checked first.
    EXPECT_EQ(thrownText([&] { RemoteEdit::removeTrashedRemoteEdit(unusable, edit); }),
              editChanged);
}

} // namespace
} // namespace tervalane
