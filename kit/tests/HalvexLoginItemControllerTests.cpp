/*
 * Checks how HalvexLoginItemController keeps an autostart desktop entry and a few stored
 * preferences in step. The fixture moves the home and configuration folders into a temporary
 * folder, so the tests work on real files there. Controllers made by one test share its
 * preferences object, and each call to initialize() stands for a start of the app. The flags steer
 * that call: until the carry-over is marked as done, the stored wish is applied to the desktop;
 * afterwards the state of the desktop is written back to the wish.
 */
#include "kit/HalvexLoginItemController.h"
#include "platform/DesktopEntry.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace halvex;
namespace fs = std::filesystem;
using Status = HalvexLoginItemController::Status;

namespace {

// The first three keys start with the "Login." prefix given to the controller, while the wish is
// passed under its full name. Both must match what controller() hands over.
const std::string pending = "Login.MontereyLoginMigrationPending";
const std::string migrated = "Login.ModernLoginItemMigrated";
const std::string retired = "Login.MontereyLoginRetired";
const std::string wish = "OpenAtLogin";

class LoginItemTest : public ::testing::Test {
protected:
    LoginItemTest() {
        environment.home(folder.path());
        // Keeps the autostart entries of the machine running the tests out of the results.
        environment.set("XDG_CONFIG_DIRS", folder.file("system"));
    }

    // By default there is no older helper to retire and registration is allowed.
    HalvexLoginItemController controller(std::optional<std::string> helper = std::nullopt,
                                         bool allowed = true) {
        return HalvexLoginItemController(preferences, "Tervalane", std::move(helper), "Login.",
                                         wish, allowed);
    }

    // Tells a flag that was never written (nullopt) from one stored as false. The value must be a
    // boolean, as it is dereferenced unchecked.
    std::optional<bool> stored(const std::string& key) {
        auto value = preferences->object(key);
        if (!value)
            return std::nullopt;
        return *value->boolean();
    }

    void set(const std::string& key, bool value) {
        preferences->applyValues({{key, HalvexPreferenceValue(value)}});
    }

    // Returns the program the entry starts, with quoting undone and arguments dropped, or an empty
    // string if the text does not parse. An entry that parses must have an Exec line.
    std::string entryProgram() {
        std::ifstream in(entryFile);
        std::stringstream text;
        text << in.rdbuf();
        auto entry = tervalane::platform::DesktopEntry::parse(text.str());
        return entry ? tervalane::platform::execArguments(*entry->string("Exec"))->front() : "";
    }

    // A file where the autostart folder should be makes every write fail.
    void breakTheDisk() {
        // Only the parent is created; the stream would not make folders, and "autostart" itself
        // has to stay free for the file.
        fs::create_directories(folder.file(".config"));
        std::ofstream(folder.file(".config/autostart")) << "not a folder";
    }
    void repairTheDisk() { fs::remove(folder.file(".config/autostart")); }

    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    std::shared_ptr<HalvexPreferences> preferences =
        std::make_shared<HalvexPreferences>("com.halvexsw.Tervalane", HalvexPreferenceDictionary{});
    // Has to stay below the folder member: members are initialised in the order they are declared,
    // and this one calls folder.file().
    const std::string entryFile = folder.file(".config/autostart/com.halvexsw.Tervalane.desktop");
};

} // namespace

TEST_F(LoginItemTest, DebugBuildRegistersNothing) {
    set(pending, true);
    auto login = controller("com.halvexsw.TervalaneHelper", false);
    EXPECT_EQ(login.status(), Status::debugBuild);
    EXPECT_FALSE(login.isEnabled());
    EXPECT_FALSE(login.needsApproval());
    EXPECT_EQ(login.statusText(),
              "Debug builds do not register at login. The installed app can open at login.");
    // Switching on reports success although nothing is registered, so the result alone does not
    // prove that an entry exists.
    EXPECT_TRUE(login.setEnabled(true));
    login.initialize();
    EXPECT_FALSE(fs::exists(entryFile));
    // The request to carry over stays pending and no other flag is written, because nothing has
    // been carried over yet.
    EXPECT_EQ(stored(pending), true);
    EXPECT_EQ(stored(migrated), std::nullopt);
    EXPECT_EQ(stored(retired), std::nullopt);
}

TEST_F(LoginItemTest, SwitchesTheEntryOnAndOff) {
    auto login = controller();
    EXPECT_EQ(login.status(), Status::notRegistered);
    EXPECT_EQ(login.statusText(), "Does not open at login");

    ASSERT_TRUE(login.setEnabled(true));
    // On Linux /proc/self/exe links to the running program, so the entry must start this test
    // binary by its resolved path.
    EXPECT_EQ(entryProgram(), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(login.status(), Status::enabled);
    EXPECT_TRUE(login.isEnabled());
    EXPECT_EQ(login.statusText(), "Installed: opens at login");

    ASSERT_TRUE(login.setEnabled(false));
    EXPECT_FALSE(fs::exists(entryFile));
    // Switching off twice is no error; a missing entry already is the wanted state.
    EXPECT_TRUE(login.setEnabled(false));

    // A file that cannot be parsed counts as neither on nor off, so it gets a status of its own.
    std::ofstream(folder.file(".config/autostart/com.halvexsw.Tervalane.desktop")) << "garbage";
    EXPECT_EQ(login.status(), Status::unavailable);
    EXPECT_EQ(login.statusText(), "Login item status is unavailable.");
}

TEST_F(LoginItemTest, AFailedChangeKeepsItsReason) {
    auto login = controller();
    breakTheDisk();
    EXPECT_FALSE(login.setEnabled(true));
    // The reason outlives the failed call and is replaced only by the next change, here a
    // successful one.
    EXPECT_EQ(login.lastError(), "Startup Applications could not be changed (error 20).");
    // Switching off what is not there needs no write, and clears the reason.
    EXPECT_TRUE(login.setEnabled(false));
    EXPECT_EQ(login.lastError(), "");
}

TEST_F(LoginItemTest, PendingCarryOverWaitsForASuccessfulRegistration) {
    set(pending, true);
    auto login = controller();
    breakTheDisk();
    // The registration fails, so the pending flag must survive; clearing it now would lose the
    // user's choice for good.
    login.initialize();
    EXPECT_EQ(stored(pending), true);
    EXPECT_NE(stored(migrated), true);

    repairTheDisk();
    // The same call now succeeds, and only then are the flags turned over and the wish recorded as
    // on.
    login.initialize();
    EXPECT_EQ(login.status(), Status::enabled);
    EXPECT_EQ(stored(pending), false);
    EXPECT_EQ(stored(migrated), true);
    EXPECT_EQ(stored(wish), true);
}

TEST_F(LoginItemTest, TheWishFollowsTheDesktopAfterTheCarryOver) {
    set(wish, true);
    auto login = controller();
    // Nothing was carried over before, so this first start applies the stored wish and creates the
    // entry.
    login.initialize();
    ASSERT_EQ(login.status(), Status::enabled);
    EXPECT_EQ(stored(migrated), true);

    // Removed by hand: the next start does not bring it back but learns the wish.
    fs::remove(entryFile);
    login.initialize();
    EXPECT_FALSE(fs::exists(entryFile));
    EXPECT_EQ(stored(wish), false);

    // An entry nobody can read says nothing about the wish.
    set(wish, true);
    std::ofstream(entryFile) << "garbage";
    login.initialize();
    EXPECT_EQ(stored(wish), true);

    // New preferences arrived with the wish on: applied again.
    fs::remove(entryFile);
    set(migrated, false);
    // With the migrated flag back at false the wish counts again and the removed entry is written
    // anew.
    login.reconcileAfterPreferencesReload();
    EXPECT_EQ(login.status(), Status::enabled);
    EXPECT_EQ(stored(migrated), true);
}

TEST_F(LoginItemTest, AnEntryOfAnEarlierCopyFollowsTheProgramAndKeepsTheWish) {
    const std::string running = fs::canonical("/proc/self/exe").string();
    // Same file name as the running program but in another folder, as if the entry came from a
    // copy installed elsewhere. The space in the path makes the quotes in Exec necessary.
    const std::string moved = "/opt/earlier place/" + fs::path(running).filename().string();
    struct Case {
        std::string lines;
        std::string program; // what the entry starts afterwards
    };
    // Only the plain entry of the earlier copy is rewritten to the running program. Another
    // program, an extra argument or a disabled entry marks it as changed by someone, and it stays
    // as it is.
    const Case cases[] = {
        {"Exec=\"" + moved + "\"\n", running},
        {"Exec=/bin/true\n", "/bin/true"},
        {"Exec=\"" + moved + "\" --hidden\n", moved},
        {"Exec=\"" + moved + "\"\nX-GNOME-Autostart-enabled=false\n", moved},
    };
    for (const Case& entry : cases) {
        set(wish, true);
        set(migrated, true);
        fs::create_directories(fs::path(entryFile).parent_path());
        // Opening the file empties it, so each row starts from its own text and not from what the
        // row before left.
        std::ofstream(entryFile) << "[Desktop Entry]\nType=Application\nName=Tervalane\n"
                                 << entry.lines;
        controller().initialize();
        EXPECT_EQ(entryProgram(), entry.program) << entry.lines;
        // The wish stays on in the first two rows, whose programs are the running one and
        // /bin/true. In the last two the program is still the moved one, and the wish is expected
        // to turn off.
        EXPECT_EQ(stored(wish), entry.program != moved) << entry.lines;
    }
}

TEST_F(LoginItemTest, RetiresTheOlderHelperOnce) {
    const std::string helperFile =
        folder.file(".config/autostart/com.halvexsw.TervalaneHelper.desktop");
    fs::create_directories(fs::path(helperFile).parent_path());
    std::ofstream(helperFile) << "[Desktop Entry]\nExec=/bin/true\n";

    // Without a helper name there is nothing to retire: the file stays and the flag is not
    // written, so a later start can still do it.
    controller().initialize();
    EXPECT_EQ(stored(retired), std::nullopt);
    EXPECT_TRUE(fs::exists(helperFile));

    auto login = controller("com.halvexsw.TervalaneHelper");
    login.initialize();
    EXPECT_FALSE(fs::exists(helperFile));
    EXPECT_EQ(stored(retired), true);

    // Retired for good: a helper entry that turns up later is left alone.
    std::ofstream(helperFile) << "[Desktop Entry]\nExec=/bin/true\n";
    EXPECT_TRUE(login.setEnabled(true));
    EXPECT_TRUE(fs::exists(helperFile));
}
