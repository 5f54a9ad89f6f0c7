/*
 * Checks the list of saved local places against real folders: saving, refreshing, restoring,
 * activating and removing them, and the order in which they are listed. A place pairs a name and
 * path for display with a grant that identifies the folder itself, so the tests rename, move and
 * recreate folders to separate the two. Changes to an existing place take the caller's copy and
 * are refused if it no longer equals the stored one. Damaged records are written straight into the
 * store, past the checks made on saving. The last tests cover the single local root folder, the
 * user's home and the path rules.
 */
#include "FileSystemFolder.h"
#include "StoreTesting.h"
#include "store/CommonLocalDestination.h"
#include "store/LocalPlaceError.h"
#include "store/LocalPlacePath.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <thread>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using Case = LocalPlaceError::Case;

// An empty result means the action succeeded. An exception of any other type passes through and
// fails the test, so it cannot be mistaken for success.
std::optional<Case> placeFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const LocalPlaceError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class SavedLocalPlaces : public ::testing::Test {
protected:
    // Does not fail if the folder already exists, so a test may ask for the same name twice.
    std::string folder(const std::string& name) {
        fs::create_directories(folders.file(name));
        return folders.file(name);
    }
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const SavedLocalPlace& place : store.savedLocalPlaces())
            found.push_back(place.name);
        return found;
    }
    // Writes a record without the checks of saveLocalPlace and under an id of the caller's choice,
    // which may differ from the one inside the place.
    void plant(const SavedLocalPlace& place, const std::string& id) {
        store.put(recordKind::localPlace, id, bytesOf(nlohmann::ordered_json(place).dump()));
    }

    testing::TemporaryFolder workspace;
    testing::TemporaryFolder folders;
    // Declared after workspace because it is opened on that path, and members are initialized in
    // this order and destroyed in reverse, so the store goes before its folder does.
    SiteStore store{workspace.path()};
};

TEST_F(SavedLocalPlaces, AtMostTwentyAndSavingAgainRefreshesTheSamePlace) {
    for (int index = 1; index <= 20; ++index)
        store.saveLocalPlace(folder("place " + std::to_string(index)));
    ASSERT_EQ(store.savedLocalPlaces().size(), 20u);
    // Numbers in names compare by value: "place 2" comes second, where plain text order would put
    // "place 10".
    EXPECT_EQ(names().front(), "place 1");
    EXPECT_EQ(names()[1], "place 2");
    EXPECT_EQ(names().back(), "place 20");

    // Caught by hand, because the wording shown to the user is checked along with the kind.
    try {
        store.saveLocalPlace(folder("one too many"));
        ADD_FAILURE() << "a 21st place was saved";
    } catch (const LocalPlaceError& error) {
        EXPECT_EQ(error.kind(), Case::limit);
        EXPECT_EQ(error.description(), "You can save up to 20 local places. Remove a place from Go "
                                       "> Saved Local Places > Remove Saved Place, then save this "
                                       "folder again.");
    }

    // A saved folder given another name is still the same place, under its old id.
    const SavedLocalPlace before = store.savedLocalPlaces()[2];
    fs::rename(folders.file("place 3"), folders.file("renamed"));
    // The list is already full, but a folder that is in it is refreshed and not added, so the
    // limit does not apply and the count stays at 20.
    std::vector<SavedLocalPlace> after = store.saveLocalPlace(folders.file("renamed"));
    ASSERT_EQ(after.size(), 20u);
    auto refreshed = std::find_if(after.begin(), after.end(),
                                  [&](const auto& place) { return place.id == before.id; });
    ASSERT_NE(refreshed, after.end());
    EXPECT_EQ(refreshed->name, "renamed");
    EXPECT_EQ(refreshed->displayPath, folders.file("renamed"));
    EXPECT_EQ(refreshed->grant.inode, before.grant.inode);
    // The list is sorted again by the new name, and "renamed" comes after "place 20".
    EXPECT_EQ(after.back().name, "renamed");
}

TEST_F(SavedLocalPlaces, TwoThreadsRacingForTheLastPlace) {
    for (int index = 1; index <= 19; ++index)
        store.saveLocalPlace(folder(std::to_string(index)));
    const std::string first = folder("first"), second = folder("second");
    // Counted in atomics because both threads write them; the checks run after both threads have
    // joined.
    std::atomic<int> saved = 0, refused = 0;
    auto race = [&](const std::string& path) {
        try {
            store.saveLocalPlace(path);
            ++saved;
        } catch (const LocalPlaceError& error) {
            // A refusal for another reason is not counted, so the checks below would see fewer
            // than two outcomes.
            if (error.kind() == Case::limit)
                ++refused;
        }
    };
    std::thread one(race, first), other(race, second);
    one.join();
    other.join();
    // Either thread may win. With 19 places stored, checking the limit and adding the place must
    // act as one step, or both could see a free slot and the list would reach 21.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(store.savedLocalPlaces().size(), 20u);
}

TEST_F(SavedLocalPlaces, PathsBelongToOneFolderCompareByBytes) {
    // Made first, so none can take an inode number the deletion below frees.
    folder("caf\xC3\xA9");
    folder("cafe\xCC\x81");
    store.saveLocalPlace(folder("work"));
    const SavedLocalPlace kept = store.savedLocalPlaces().front();

    // Deleted and made again: another folder that wants the old one's path.
    fs::create_directory(folders.file("fresh"));
    // The new folder was made while the old one still existed, so the two cannot share an inode
    // number. Only then is the old one removed and its path taken over.
    fs::remove(folders.file("work"));
    fs::rename(folders.file("fresh"), folders.file("work"));
    // The path belongs to a saved place whose folder is a different one, so saving is refused and
    // the old record is not silently pointed at the new folder.
    EXPECT_EQ(placeFailureOf([&] { store.saveLocalPlace(folders.file("work")); }), Case::pathInUse);
    EXPECT_EQ(store.savedLocalPlaces(), std::vector<SavedLocalPlace>{kept});

    // Composed and decomposed "é" are two paths.
    store.saveLocalPlace(folders.file("caf\xC3\xA9"));
    store.saveLocalPlace(folders.file("cafe\xCC\x81"));
    EXPECT_EQ(store.savedLocalPlaces().size(), 3u);
}

TEST_F(SavedLocalPlaces, OutdatedCopiesAndOtherFoldersAreRefused) {
    store.saveLocalPlace(folder("project"));
    const SavedLocalPlace place = store.savedLocalPlaces().front();
    SavedLocalPlace outdated = place;
    // One extra byte makes the copy differ from the stored record while its id still matches, as
    // with a copy read before somebody else's change.
    outdated.grant.bookmark.push_back(0);

    EXPECT_EQ(placeFailureOf([&] { store.removeLocalPlace(outdated); }), Case::changed);
    EXPECT_EQ(placeFailureOf([&] { store.activateLocalPlace(outdated); }), Case::changed);
    EXPECT_EQ(placeFailureOf([&] { store.restoreLocalPlace(outdated, folders.file("project")); }),
              Case::changed);
    // The copy is current here, but the chosen folder is not the one the place was saved for.
    EXPECT_EQ(placeFailureOf([&] { store.restoreLocalPlace(place, folder("another")); }),
              Case::differentFolder);
    // Saving a different folder under an existing id would turn one place into another, so it is
    // refused as a change.
    EXPECT_EQ(placeFailureOf([&] {
                  store.saveLocalPlace(SavedLocalPlace::create(folders.file("another"), place.id));
              }),
              Case::changed);

    // Moved out of its parent: activation cannot find it, the record stays, and
    // choosing the folder at its new place restores it.
    fs::rename(folders.file("project"), folders.file("another/project moved"));
    EXPECT_EQ(placeFailureOf([&] { store.activateLocalPlace(place); }), Case::accessRequired);
    EXPECT_EQ(store.savedLocalPlaces().front(), place);
    std::vector<SavedLocalPlace> restored =
        store.restoreLocalPlace(place, folders.file("another/project moved"));
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored.front().id, place.id);
    EXPECT_EQ(restored.front().name, "project moved");
    // Uses the returned record, because place still has the old name and path and no longer equals
    // what is stored.
    EXPECT_EQ(store.activateLocalPlace(restored.front()), folders.file("another/project moved"));

    EXPECT_TRUE(store.removeLocalPlace(restored.front()).empty());
    EXPECT_TRUE(store.savedLocalPlaces().empty());
}

TEST_F(SavedLocalPlaces, DamagedListsAreRefusedWhole) {
    const SavedLocalPlace place = SavedLocalPlace::create(folder("a"), Uuid::random());
    // A second place with its own id for the same folder. Each is valid alone, but the list may
    // not hold both.
    const SavedLocalPlace sameFolder = SavedLocalPlace::create(folders.file("a"), Uuid::random());
    // Place ids are stored as upper-case text, so this row's id does not have the form of the id
    // inside the record.
    std::string lowerCaseId = place.id.text();
    std::transform(lowerCaseId.begin(), lowerCaseId.end(), lowerCaseId.begin(), ::tolower);

    plant(place, lowerCaseId);
    EXPECT_EQ(failureOf([&] { store.savedLocalPlaces(); }), StoreFailure::Case::invalidRecord);
    store.remove(recordKind::localPlace, lowerCaseId);

    plant(place, place.id.text());
    plant(sameFolder, sameFolder.id.text());
    EXPECT_EQ(failureOf([&] { store.savedLocalPlaces(); }), StoreFailure::Case::invalidRecord);
    // Saving reads the list first and fails with it, so nothing is added to a damaged list.
    EXPECT_EQ(failureOf([&] { store.saveLocalPlace(folder("b")); }),
              StoreFailure::Case::invalidRecord);
    store.remove(recordKind::localPlace, sameFolder.id.text());

    // Twenty more with the one still stored make 21. Each is valid, and only the count breaks the
    // rule.
    for (int index = 0; index < 20; ++index) {
        const SavedLocalPlace extra =
            SavedLocalPlace::create(folder("extra " + std::to_string(index)), Uuid::random());
        plant(extra, extra.id.text());
    }
    EXPECT_EQ(failureOf([&] { store.savedLocalPlaces(); }), StoreFailure::Case::invalidRecord);
}

TEST_F(SavedLocalPlaces, PlacesThatBreakTheRulesAreNeverMade) {
    const SavedLocalPlace good = SavedLocalPlace::create(folder("good"), Uuid::random());
    // Creating a place applies the rules too, so a relative path is refused before anything
    // reaches the store.
    EXPECT_EQ(failureOf([&] { SavedLocalPlace::create("relative/folder", Uuid::random()); }),
              StoreFailure::Case::invalidRecord);

    // Each function breaks one rule on a copy of the valid place. The names are empty, contain a
    // tab or a zero-width space, or are not valid UTF-8. The long path has 8193 bytes, one more
    // than the longest accepted below. A grant for a place must have a bookmark and must not name
    // a drop folder.
    std::vector<std::function<void(SavedLocalPlace&)>> breaks = {
        [](SavedLocalPlace& p) { p.name = ""; },
        [](SavedLocalPlace& p) { p.name = "tab\there"; },
        [](SavedLocalPlace& p) { p.name = "zero\xE2\x80\x8Bwidth"; },
        [](SavedLocalPlace& p) { p.name = "\xFF"; },
        [](SavedLocalPlace& p) { p.displayPath = "relative"; },
        [](SavedLocalPlace& p) { p.displayPath = "/" + std::string(8192, 'p'); },
        [](SavedLocalPlace& p) { p.grant.volume = ""; },
        [](SavedLocalPlace& p) { p.grant.volume = std::string(257, 'v'); },
        [](SavedLocalPlace& p) { p.grant.bookmark.resize(524'289); },
        [](SavedLocalPlace& p) { p.grant.bookmark.clear(); },
        [](SavedLocalPlace& p) { p.grant.dropFolder = Uuid::random(); },
    };
    for (const auto& breakRule : breaks) {
        SavedLocalPlace broken = good;
        breakRule(broken);
        EXPECT_EQ(failureOf([&] { store.saveLocalPlace(broken); }),
                  StoreFailure::Case::invalidRecord);
    }
    EXPECT_TRUE(store.savedLocalPlaces().empty());

    // The other side of the limits: a name of 256 bytes and a path of 8192, counting the slash,
    // are still accepted. Only validate is called, since no folder has that path.
    SavedLocalPlace longest = good;
    longest.name = std::string(256, 'n');
    longest.displayPath = "/" + std::string(8191, 'p');
    EXPECT_NO_THROW(longest.validate());
}

TEST_F(SavedLocalPlaces, DisplayOrderIsByNameWithNumbersThenByPath) {
    // Labels as a place keeps them from when it was saved; the folders are real.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"Item 10", "/a"}, {"item 2", "/c"}, {"Item 2", "/d"}, {"Item 2", "/b"}, {"Item 1", "/z"}};
    for (std::size_t index = 0; index < labels.size(); ++index) {
        SavedLocalPlace place =
            SavedLocalPlace::create(folder(std::to_string(index)), Uuid::random());
        // Name and path are replaced after creation, so the grant still belongs to a real folder
        // while the labels can be picked for the sorting alone.
        place.name = labels[index].first;
        place.displayPath = labels[index].second;
        plant(place, place.id.text());
    }
    std::vector<std::pair<std::string, std::string>> order;
    for (const SavedLocalPlace& place : store.savedLocalPlaces())
        order.emplace_back(place.name, place.displayPath);
    // Names equal but for letter case fall back to the path, as in the file manager.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Item 1", "/z"}, {"Item 2", "/b"}, {"item 2", "/c"}, {"Item 2", "/d"}, {"Item 10", "/a"}};
    EXPECT_EQ(order, expected);
}

TEST_F(SavedLocalPlaces, TheLocalRootIsKeptAsItsGrant) {
    EXPECT_EQ(store.restoreFolder(), std::nullopt);
    store.saveFolder(folder("root"));
    EXPECT_EQ(store.restoreFolder(), folders.file("root"));
    // The folder is found under its new name, so the root is remembered as the folder and not as
    // its path.
    fs::rename(folders.file("root"), folders.file("root renamed"));
    EXPECT_EQ(store.restoreFolder(), folders.file("root renamed"));

    fs::remove(folders.file("root renamed"));
    // A new folder at the path first saved must not stand in for the deleted one, so restoring
    // throws.
    fs::create_directory(folders.file("root"));
    // Read before the failed attempt, to show that failing to restore does not remove or rewrite
    // the stored grant.
    const std::optional<Bytes> stored = store.record(recordKind::grant, "localRoot");
    EXPECT_ANY_THROW(store.restoreFolder());
    EXPECT_EQ(store.record(recordKind::grant, "localRoot"), stored);
    EXPECT_THROW(store.saveFolder(folders.file("missing")), std::system_error);
}

TEST(CommonLocalDestination, HomeComesFromTheUserDatabase) {
    testing::ScopedEnvironment environment;
    // Points away from the real home, so the check below would fail if the environment were
    // consulted instead of the user database.
    environment.set("HOME", "/somewhere/else");
    EXPECT_EQ(currentUserHome(), getpwuid(getuid())->pw_dir);

    // The limit is 8192 bytes including the slash: 1 + 8191 is accepted, 1 + 8192 is not. The last
    // path ends in the first byte of a two-byte UTF-8 character, which makes it invalid text.
    for (const auto& [path, valid] :
         std::vector<std::pair<std::string, bool>>{{"/home/user", true},
                                                   {"home/user", false},
                                                   {"", false},
                                                   {"/home/us\ter", false},
                                                   {"/" + std::string(8191, 'h'), true},
                                                   {"/" + std::string(8192, 'h'), false},
                                                   {"/home/\xC3", false}})
        EXPECT_EQ(validLocalPlacePath(path), valid) << path;
}

} // namespace
} // namespace tervalane
