/*
 * Exercises how a desktop entry becomes a launchable editor and how a saved editor is kept current
 * in the preferences, using real files in temporary folders. One fixture writes entries and turns
 * them into saved applications; a second one adds a preference file and a model, so that a test
 * can edit an entry, resolve the saved application and see what the model wrote back. Home and the
 * data folders have to be redirected before an entry is selected or the preference domain is
 * opened, and the base fixture's constructor does that. Expected failures are compared by their
 * kind, not by their text.
 */
#include "testing/MainThreadDriver.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "workspace/EditorApplicationAccess.h"
#include "workspace/EditorApplicationWork.h"
#include "workspace/EditorPreferencesModel.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Case = EditorPreferencesFailure::Case;
using platform::PreferenceDomain;
using platform::PropertyListData;
using platform::PropertyListValue;

// Gives the kind of the failure the action threw, or none when it returned normally. Exceptions of
// other types are not caught here, so they reach the test instead of passing for one of the cases.
template <class Action> std::optional<Case> failureOf(Action action) {
    try {
        action();
    } catch (const EditorPreferencesFailure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// Desktop entries in temporary XDG folders: a user folder and one data folder.
class EditorApplicationTest : public ::testing::Test {
protected:
    // The folder strings are member initializers, so they are ready when this body runs.
    EditorApplicationTest() {
        environment.home(folder.path());
        // The data folder is named without its last part: desktop entries are looked up in
        // "applications" below it, which is systemFolder.
        environment.set("XDG_DATA_DIRS", folder.file("system"));
        std::filesystem::create_directories(userFolder);
        std::filesystem::create_directories(systemFolder);
    }

    // Builds an entry that is usable as long as exec is. What is given in more follows the Exec
    // line inside the same group, so each extra line has to bring its own newline. The two German
    // names let a test tell a match on language and country from a match on language alone.
    static std::string entry(const std::string& exec, const std::string& more = "") {
        return "[Desktop Entry]\nType=Application\nName=Example Editor\nName[de]=Beispiel\n"
               "Name[de_DE]=Beispiel (Deutschland)\n"
               "Exec=" +
               exec + "\n" + more;
    }
    // Writing the same ID again replaces the entry in place. The stream is a temporary that closes
    // at the end of its statement, so the text is on disk before the path is returned.
    std::string write(const std::string& folderPath, const std::string& id,
                      const std::string& text) {
        std::string path = folderPath + "/" + id;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    // Goes through the same selection as a user's choice and therefore throws for an entry that
    // cannot be used; tests have to call it while the entry is still good.
    EditorApplication saved(const std::string& path) {
        return EditorApplicationAccess::selected(path)->savedApplication();
    }

    // Declared first because the folder strings below are built from it, and destroyed last, after
    // the environment object.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::string userFolder = folder.file(".local/share/applications");
    std::string systemFolder = folder.file("system/applications");
};

// All rows share one ID, so each write replaces the entry of the row before and only the text
// under test differs.
TEST_F(EditorApplicationTest, RefusesEntriesThatCannotTakeTheFileAsOneArgument) {
    struct Row {
        const char* name;
        std::string text;
        bool usable;
    };
    // A file code counts only as a whole argument: "editor %f" passes, while "--file=%f" and the
    // quoted shell line do not. In "%%f" the first two characters are an escaped percent sign, so
    // no file code is left. TryExec has to name a program that exists, which /bin/sh does.
    const Row rows[] = {
        {"file code", entry("editor %f"), true},
        {"several files", entry("editor --new %F"), true},
        {"a shell line", entry("sh -c \"x %f\""), false},
        {"glued to an option", entry("editor --file=%f"), false},
        {"no file code", entry("editor"), false},
        {"a literal percent sign", entry("editor %%f"), false},
        {"two file codes", entry("editor %f %u"), false},
        {"in a terminal", entry("editor %f", "Terminal=true\n"), false},
        {"missing TryExec", entry("editor %f", "TryExec=/nonexistent/editor\n"), false},
        {"found TryExec", entry("editor %f", "TryExec=/bin/sh\n"), true},
        {"hidden", entry("editor %f", "Hidden=true\n"), false},
        {"a link", "[Desktop Entry]\nType=Link\nURL=https://example.com\nExec=e %f\n", false},
    };
    for (const Row& row : rows) {
        std::string path = write(userFolder, "row.desktop", row.text);
        // The second arm is wrapped in an optional so that both arms of the conditional have a
        // common type.
        EXPECT_EQ(failureOf([&] { EditorApplicationAccess::selected(path); }),
                  row.usable ? std::nullopt : std::optional(Case::invalidApplication))
            << row.name;
    }
}

TEST_F(EditorApplicationTest, RefusesADesktopFileOutsideTheApplicationFolders) {
    // The text is one that the table above accepts, so only the folder can be the reason for the
    // refusal.
    std::string downloaded = write(folder.path(), "evil.desktop", entry("editor %f"));
    EXPECT_EQ(failureOf([&] { EditorApplicationAccess::selected(downloaded); }),
              Case::invalidApplication);
    // A system entry shadowed by the user's own entry of that ID is not the one
    // the desktop starts.
    std::string system = write(systemFolder, "e.desktop", entry("editor %f"));
    write(userFolder, "e.desktop", entry("other %f"));
    EXPECT_EQ(failureOf([&] { EditorApplicationAccess::selected(system); }),
              Case::invalidApplication);
}

TEST_F(EditorApplicationTest, NamesTheEditorForTheLocale) {
    std::string path = write(userFolder, "org.example.Editor.desktop", entry("editor %f"));
    auto access = EditorApplicationAccess::selected(path);
    // The codeset after the dot plays no part in the match. For de_AT@euro there is no Austrian
    // name, so the plain "de" name is taken, and for French, which has no entry at all, the
    // unlocalized Name.
    EXPECT_EQ(platform::desktopApplicationName(access->application(), "de_DE.UTF-8"),
              "Beispiel (Deutschland)");
    EXPECT_EQ(platform::desktopApplicationName(access->application(), "de_AT@euro"), "Beispiel");
    EXPECT_EQ(platform::desktopApplicationName(access->application(), "fr_FR"), "Example Editor");
    // Has to be set before savedApplication(), which takes no locale and stores the name that fits
    // the environment at that moment.
    environment.set("LC_ALL", "de_DE.UTF-8");
    EditorApplication application = access->savedApplication();
    EXPECT_EQ(application.displayName, "Beispiel (Deutschland)");
    EXPECT_EQ(application.bundleIdentifier, "org.example.Editor.desktop");
    EXPECT_FALSE(access->scoped());
    // The path replaces the file code as one argument, so its space does not split it.
    auto launch = platform::launchArguments(access->application(), "/tmp/a b.txt");
    EXPECT_EQ(launch, (std::vector<std::string>{"editor", "/tmp/a b.txt"}));
}

TEST_F(EditorApplicationTest, ResolvesByIDAndRenewsWhatMovedOrChanged) {
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> change;
        std::optional<Case> failure;
        bool renewed;
    };
    // A row either fails or resolves, and renewed says whether resolving handed back a new value
    // to save. For failing rows renewed is not looked at, because the loop moves on when there is
    // no resolution.
    const Row rows[] = {
        {"unchanged", [](const std::string&) {}, std::nullopt, false},
        {"moved to a data folder",
         [&](const std::string& path) {
             // The user folder no longer has the ID, so the lookup goes on to the data folder and
             // finds it there.
             std::filesystem::rename(path, systemFolder + "/e.desktop");
         },
         std::nullopt, true},
        {"Exec changed",
         [&](const std::string& path) {
             // The entry stays usable under the same path and ID; its changed content alone makes
             // the saved value out of date.
             write(userFolder, "e.desktop", entry("editor2 %f"));
             (void)path;
         },
         std::nullopt, true},
        {"hidden",
         [&](const std::string&) {
             // In a desktop entry Hidden=true means the same as a deleted one, hence the same
             // failure as in the next row.
             write(userFolder, "e.desktop", entry("editor %f", "Hidden=true\n"));
         },
         Case::applicationUnavailable, false},
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); },
         Case::applicationUnavailable, false},
        {"no longer usable",
         [&](const std::string&) { write(userFolder, "e.desktop", entry("editor")); },
         Case::applicationUnavailable, false},
    };
    for (const Row& row : rows) {
        // The row that moves the entry leaves a copy in the data folder. Without this the
        // "deleted" row would find that copy and resolve instead of failing. Removing a file that
        // is not there is no error.
        std::filesystem::remove(systemFolder + "/e.desktop");
        std::string path = write(userFolder, "e.desktop", entry("editor %f"));
        EditorApplication application = saved(path);
        row.change(path);
        std::optional<EditorApplicationAccess::Resolution> resolution;
        // When resolve throws, the assignment does not happen and resolution stays empty, which is
        // what the check below relies on.
        EXPECT_EQ(failureOf([&] { resolution = EditorApplicationAccess::resolve(application); }),
                  row.failure)
            << row.name;
        if (!resolution)
            continue;
        EXPECT_EQ(resolution->refreshed.has_value(), row.renewed) << row.name;
        EXPECT_FALSE(resolution->launch.warning) << row.name;
        if (resolution->refreshed) {
            // The renewed value has to resolve without another renewal, otherwise every launch
            // would write the preferences again.
            EXPECT_FALSE(EditorApplicationAccess::resolve(*resolution->refreshed).refreshed)
                << row.name << ": renewed once";
        }
    }
    // A reference that names another ID than the one saved.
    std::string other = write(userFolder, "other.desktop", entry("editor %f"));
    // Both entries exist and are usable on their own; only the mismatch between the ID and the
    // bookmark makes this one fail.
    EditorApplication mixed = saved(write(userFolder, "e.desktop", entry("editor %f")));
    mixed.bookmark = saved(other).bookmark;
    EXPECT_EQ(failureOf([&] { EditorApplicationAccess::resolve(mixed); }),
              Case::applicationUnavailable);
}

// The model over a real preference file.
class EditorPreferencesModelTest : public EditorApplicationTest {
protected:
    // Base fixtures are constructed before derived members, so home is already redirected when the
    // domain is opened. The store below shares this instance, which lets a test probe the model's
    // writes.
    std::shared_ptr<PreferenceDomain> domain =
        PreferenceDomain::open(PreferenceDomain::applicationIdentifier);
    EditorPreferencesStore store{std::make_shared<PreferenceDomainEditorDefaults>(domain)};
    testing::MainThreadDriver driver;
};

TEST_F(EditorPreferencesModelTest, OneResolveRenewsTheDefaultAndEveryRuleInOneWrite) {
    std::string path = write(userFolder, "e.desktop", entry("editor %f"));
    EditorApplication application = saved(path);
    EditorApplication other = saved(write(userFolder, "o.desktop", entry("other %f")));
    EditorPreferencesModel model(store);
    model.setDefault(application, std::nullopt);
    model.addRule("txt", application);
    model.addRule("md", application);
    model.addRule("c", other);
    // Makes the default and the rules for txt and md out of date together; the rule for c uses
    // another entry and stays current.
    write(userFolder, "e.desktop", entry("editor --new %f"));

    int writes = 0;
    // The comma expression counts the write and returns true whatever the count is.
    domain->setWriteProbe({[&] { return ++writes, true; }, {}});
    EditorLaunch launch = driver.finish(model.resolve(application));
    // The probe refers to a local variable while the domain is a fixture member that outlives the
    // test body, so it is taken out again.
    domain->setWriteProbe({});
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(launch.warning);
    EXPECT_NE(model.settings().defaultEditor, application);
    // Rules are sorted by extension and not by the order they were added: c, md, txt. Index 0 is
    // therefore the one that must not change.
    EXPECT_EQ(model.settings().rules[0].application, other);
    EXPECT_EQ(model.settings().rules[1].application, model.settings().defaultEditor);
    EXPECT_EQ(model.settings().rules[2].application, model.settings().defaultEditor);
    EditorPreferencesModel reread(store);
    EXPECT_EQ(reread.settings(), model.settings());
}

TEST_F(EditorPreferencesModelTest, AfterAFailedReadNothingIsWrittenAndTheWarningSaysWhy) {
    std::string path = write(userFolder, "e.desktop", entry("editor %f"));
    EditorApplication application = saved(path);
    EditorPreferencesModel model(store);
    model.setDefault(application, std::nullopt);
    // Data that is not complete JSON, so the next read fails while the key is still present.
    domain->set(EditorPreferencesStore::key, PropertyListData{bytesOf("{")});
    ASSERT_TRUE(domain->synchronize());
    model.reload();
    EXPECT_EQ(model.settings().defaultEditor, application) << "the last accepted values stay";
    EditorPreferencesFailure unreadable(Case::unreadable);
    EXPECT_EQ(model.readFailure(), unreadable.description());
    // A change is refused while the stored value cannot be read, since saving would overwrite
    // bytes nobody has understood.
    EXPECT_EQ(failureOf([&] { model.addRule("txt", application); }), Case::unreadable);
    EXPECT_FALSE(driver.finish(model.resolve(application)).warning) << "nothing to renew";

    // Now the saved value is out of date and a renewal is due, but it cannot be stored. The launch
    // still gets its access, and the warning carries the read failure as the reason.
    write(userFolder, "e.desktop", entry("editor --new %f"));
    EditorLaunch launch = driver.finish(model.resolve(application));
    ASSERT_TRUE(launch.access);
    EXPECT_EQ(launch.warning, "The editor is available, but its saved location could not be "
                              "updated. Choose it again in Settings > Editors before restarting "
                              "Tervalane.\n\n" +
                                  unreadable.description());
    EXPECT_EQ(domain->value(EditorPreferencesStore::key),
              PropertyListValue(PropertyListData{bytesOf("{")}));

    // The stored bytes are the same before and after this reload, yet the revision moves on. A
    // reset confirmed against the older revision is refused; one with the current revision removes
    // the key and with it the read failure.
    Uuid shown = model.revision();
    model.reload();
    EXPECT_EQ(failureOf([&] { model.reset(shown); }), Case::changed) << "a reload came between";
    model.reset(model.revision());
    EXPECT_FALSE(domain->value(EditorPreferencesStore::key));
    EXPECT_FALSE(model.readFailure());
}

TEST_F(EditorPreferencesModelTest, KeepsItsValuesWhenAnotherProcessWroteMeanwhile) {
    EditorApplication application = saved(write(userFolder, "e.desktop", entry("editor %f")));
    EditorPreferencesModel model(store);
    model.addRule("txt", application);
    // A second instance over the same file stands in for the other process; the model's own domain
    // is not told of its write.
    PreferenceDomain other(PreferenceDomain::standardFolder(),
                           PreferenceDomain::applicationIdentifier);
    other.set(EditorPreferencesStore::key,
              PropertyListData{bytesOf(R"({"rules":[],"version":1})")});
    ASSERT_TRUE(other.synchronize());
    EXPECT_EQ(failureOf([&] { model.addRule("md", application); }), Case::changed);
    // The refused rule was not added in memory either. The other process's empty list is taken
    // over only by the reload.
    EXPECT_EQ(model.settings().rules.size(), 1u);
    model.reload();
    EXPECT_TRUE(model.settings().rules.empty());
}

// Defaults whose read-back shows something else than what was written, as a
// value forced by another domain would.
class ReadBackFailingDefaults final : public EditorPreferencesDefaults {
public:
    explicit ReadBackFailingDefaults(std::shared_ptr<EditorPreferencesDefaults> real)
        : real_(std::move(real)) {}
    std::optional<Value> object(const std::string& key) override { return real_->object(key); }
    // Lets the real replacement happen and then reports it as failed, so the new bytes are on disk
    // while the caller believes they are not. Other outcomes pass through unchanged.
    Replacement replace(const std::string& key, const std::optional<Value>& expected,
                        std::optional<Value> replacement) override {
        Replacement outcome = real_->replace(key, expected, std::move(replacement));
        return outcome == Replacement::replaced ? Replacement::failed : outcome;
    }

private:
    std::shared_ptr<EditorPreferencesDefaults> real_;
};

TEST_F(EditorPreferencesModelTest, AFailedReadBackKeepsThePreviousValues) {
    EditorApplication application = saved(write(userFolder, "e.desktop", entry("editor %f")));
    EditorPreferencesModel model(EditorPreferencesStore(std::make_shared<ReadBackFailingDefaults>(
        std::make_shared<PreferenceDomainEditorDefaults>(domain))));
    EXPECT_EQ(failureOf([&] { model.setDefault(application, std::nullopt); }), Case::writeFailed);
    EXPECT_FALSE(model.settings().defaultEditor);
    // The model still expects the key to be absent, as it was before the first attempt, but finds
    // the bytes that attempt left behind.
    EXPECT_EQ(failureOf([&] { model.setDefault(application, std::nullopt); }), Case::changed)
        << "the new bytes did land";
}

} // namespace
} // namespace tervalane
