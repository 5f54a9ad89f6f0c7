/*
 * Checks how the program's start at login is read from and written to desktop entries. The fixture
 * moves the home and system configuration folders into a temporary one and creates a program with
 * an awkward name. Tests put entry text at the user or system path, call state(), enable() or
 * disable(), and compare the state and the files left behind. A user entry decides over a system
 * entry, which is also how disable() switches a system entry off.
 */
#include "platform/AutostartEntry.h"
#include "platform/DesktopEntry.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace tervalane::platform;
namespace fs = std::filesystem;

namespace {

class AutostartEntryTest : public ::testing::Test {
protected:
    AutostartEntryTest() {
        environment.home(folder.path());
        environment.set("XDG_CONFIG_DIRS", folder.file("system"));
        // The program has to exist on disk, as an entry whose program is gone counts as not
        // registered.
        fs::create_directories(fs::path(program).parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms(0755));
    }

    static void put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }

    // A file that cannot be opened gives an empty string, not an error.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order of the escapings matters: execValue() quotes the path as an argument, then
    // escapedDesktopValue() escapes that text for the file. The path must be one execValue()
    // accepts, as its result is used without a check.
    std::string entryStarting(const std::string& path) const {
        return "[Desktop Entry]\nType=Application\nName=Tervalane\nExec=" +
               escapedDesktopValue(*execValue({path})) + "\n";
    }

    // Stays the first member: the paths below are built from it in their initializers, before the
    // constructor's body runs.
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Blanks, quotes and shell characters that a careless Exec line would split or expand.
    const std::string program = folder.file("my apps/it's \"odd\" $HOME `x`/100% \\tervalane");
    const std::string userFile = folder.file(".config/autostart/com.halvexsw.Tervalane.desktop");
    const std::string systemFile = folder.file("system/autostart/com.halvexsw.Tervalane.desktop");
    AutostartEntry entry{"com.halvexsw.Tervalane", "Tervalane"};
};

} // namespace

TEST_F(AutostartEntryTest, StatusOfWhatIsOnDisk) {
    struct Case {
        const char* what;
        std::optional<std::string> user, system;
        AutostartState expected;
    };
    const std::string starts = entryStarting(program);
    // An empty optional means no file. A hidden, switched off or dead entry is notRegistered,
    // while text that makes no valid entry is unavailable. Once a user file exists the system file
    // no longer counts, be it working or broken.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, AutostartState::notRegistered},
        {"ours", starts, {}, AutostartState::enabled},
        {"hidden", starts + "Hidden=true\n", {}, AutostartState::notRegistered},
        {"switched off",
         starts + "X-GNOME-Autostart-enabled=false\n",
         {},
         AutostartState::notRegistered},
        {"program gone", entryStarting(program + "-moved"), {}, AutostartState::notRegistered},
        {"bare name on PATH", "[Desktop Entry]\nExec=sh -c true\n", {}, AutostartState::enabled},
        {"not an entry", "<html>", {}, AutostartState::unavailable},
        {"bad boolean", starts + "Hidden=perhaps\n", {}, AutostartState::unavailable},
        {"no Exec", "[Desktop Entry]\nName=Tervalane\n", {}, AutostartState::unavailable},
        {"system only", {}, starts, AutostartState::enabled},
        {"system hidden by user", "[Desktop Entry]\nHidden=true\n", starts,
         AutostartState::notRegistered},
        {"user over broken system", starts, "garbage", AutostartState::enabled},
    };
    for (const auto& c : cases) {
        // Both files go first, so that no row sees an entry of the row before; removing a missing
        // file is no error.
        fs::remove(userFile);
        fs::remove(systemFile);
        if (c.user)
            put(userFile, *c.user);
        if (c.system)
            put(systemFile, *c.system);
        EXPECT_EQ(entry.state(program), c.expected) << c.what;
    }
    // Without a program location the answer is notFound, even with the working user entry of the
    // last row still on disk.
    EXPECT_EQ(entry.state(std::nullopt), AutostartState::notFound);

    fs::remove(userFile);
    // A folder in the entry's place is there but cannot be read as a file, so it is unavailable
    // rather than not registered.
    fs::create_directories(userFile);
    EXPECT_EQ(entry.state(program), AutostartState::unavailable);
}

TEST_F(AutostartEntryTest, EnableWritesAnEntryThatStartsTheProgram) {
    // The autostart folder is not there yet either, so enable() has to create it.
    ASSERT_FALSE(fs::exists(fs::path(userFile).parent_path()));
    entry.enable(program);
    EXPECT_EQ(entry.state(program), AutostartState::enabled);

    auto written = DesktopEntry::parse(read(userFile));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->string("Name"), "Tervalane");
    EXPECT_EQ(written->string("Type"), "Application");
    // A single argument equal to the path shows that both escapings were undone and no blank or
    // quote split it.
    EXPECT_EQ(execArguments(*written->string("Exec")), std::vector<std::string>{program});
    EXPECT_EQ(fs::status(userFile).permissions(), fs::perms(0644));
    // Only the entry itself: no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(userFile).parent_path()),
                            fs::directory_iterator()),
              1);

    // Removed by hand, then switched on again.
    fs::remove(userFile);
    EXPECT_EQ(entry.state(program), AutostartState::notRegistered);
    entry.enable(program);
    EXPECT_EQ(entry.state(program), AutostartState::enabled);

    entry.disable();
    EXPECT_FALSE(fs::exists(userFile));
    EXPECT_EQ(entry.state(program), AutostartState::notRegistered);
    // Disabling what is already off must not throw.
    entry.disable();
}

TEST_F(AutostartEntryTest, DisableHidesASystemEntry) {
    put(systemFile, entryStarting(program));
    const std::string system = read(systemFile);
    ASSERT_EQ(entry.state(program), AutostartState::enabled);

    // The system file stays as it is; a user entry with Hidden=true is written to stand in front
    // of it.
    entry.disable();
    EXPECT_EQ(entry.state(program), AutostartState::notRegistered);
    EXPECT_EQ(DesktopEntry::parse(read(userFile))->boolean("Hidden"), true);
    EXPECT_EQ(read(systemFile), system);

    // This has to replace the hidden user entry that disable() has just left.
    entry.enable(program);
    EXPECT_EQ(entry.state(program), AutostartState::enabled);
}

TEST_F(AutostartEntryTest, RefusalsAndFailures) {
    // Turns the outcome into text, so that a missing exception shows up as a mismatch; an
    // exception of another type passes through and fails the test.
    const auto failure = [&](auto change) -> std::string {
        try {
            change();
        } catch (const AutostartError& error) {
            return error.description();
        }
        return "no failure";
    };
    EXPECT_EQ(failure([&] { entry.enable(std::nullopt); }),
              "The application’s location could not be found. Start it from where it is "
              "installed and try again.");
    // A relative path has no fixed meaning at login, and a line break would end the Exec line.
    for (const std::string bad : {"relative/tervalane", "/opt/line\nbreak"})
        EXPECT_EQ(failure([&] { entry.enable(bad); }),
                  "The application’s location cannot be written in a Startup Applications entry.");

    // A file where the folder should be: a real failure of the disk layer.
    put(fs::path(userFile).parent_path(), "not a folder");
    // On Linux 20 is ENOTDIR: the entry's parent is a plain file.
    EXPECT_EQ(failure([&] { entry.enable(program); }),
              "Startup Applications could not be changed (error 20).");
    // The plain file has to go, or the folders below could not be created in its place.
    fs::remove(fs::path(userFile).parent_path());

    fs::create_directories(userFile);
    // 21 is EISDIR: now the entry's own path is a folder.
    EXPECT_EQ(failure([&] { entry.disable(); }),
              "Startup Applications could not be changed (error 21).");

    // The identifier becomes part of a file name, so one that would lead out of the autostart
    // folder is refused at construction.
    EXPECT_THROW(AutostartEntry("../escape", "x"), std::invalid_argument);
    EXPECT_EQ(currentExecutable(), fs::canonical("/proc/self/exe").string());
}
