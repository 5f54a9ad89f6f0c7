/*
 * These tests cover a preference store in its two forms: in memory, when it is constructed with
 * initial values, and on a domain file in a temporary home folder otherwise. They follow a value
 * through typed reads, registered defaults, verified batch writes, export, import and reset.
 * Failures are provoked by a write probe on the domain object that the store itself writes
 * through, while a second PreferenceDomain on the same file shows what reached the disk. A change
 * is expected to take effect as a whole or to leave the earlier values in place.
 */
#include "kit/HalvexDiagnostics.h"
#include "kit/HalvexError.h"
#include "kit/HalvexPreferences.h"
#include "platform/PropertyListXML.h"
#include "platform/tests/PropertyListPrinting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

using namespace halvex;
using tervalane::platform::PreferenceDomain;
using tervalane::platform::PropertyListArray;
using tervalane::platform::PropertyListData;
using tervalane::platform::PropertyListDate;
using tervalane::platform::PropertyListError;
using tervalane::testing::ScopedEnvironment;
using tervalane::testing::TemporaryFolder;

namespace {

constexpr const char* domainName = "com.halvexsw.Tervalane";
constexpr const char* rollbackLine =
    "A preference change could not be verified; its previous values were restored where possible.";

// Counts log lines by their ending, so whatever precedes the message does not matter. The log is
// shared and keeps lines from earlier cases, so callers compare the counts before and after a step
// instead of expecting a fixed number.
std::size_t rollbackLines() {
    std::size_t count = 0;
    for (const auto& line : HalvexDiagnostics::shared().lines())
        count += line.ends_with(rollbackLine);
    return count;
}

// Points the home folder at a temporary one. The environment member is declared after the folder
// and is therefore destroyed first, while the folder still exists.
struct TestHome {
    TestHome() { environment.home(folder.path()); }
    TemporaryFolder folder;
    ScopedEnvironment environment;
};

// A store on the real domain file inside a test home folder.
class HalvexPreferencesTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in order of declaration, and the two
    // below find their file through the home folder set here.
    TestHome home;
    // Given no initial values, so this store works on the domain file.
    HalvexPreferences preferences{domainName};
    // This is the object the store above writes through, so a probe set on it sees and can fail
    // the store's writes.
    std::shared_ptr<PreferenceDomain> domain = PreferenceDomain::open(domainName);
};

} // namespace

TEST(HalvexPreferencesReading, ConvertsByTheFixedRules) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // Most keys name the value they hold. "big" is the largest 64-bit integer, "2^63" is one above
    // it as a double, and "-2^63" is exactly the smallest one.
    HalvexPreferences preferences(domainName, {{"YES", "YES"},
                                               {"No", "No"},
                                               {"two", "2"},
                                               {"zero", 0},
                                               {"half", 0.5},
                                               {"true", true},
                                               {"3.75", "3.75"},
                                               {"-1.5", "-1.5"},
                                               {"hex", "0x1p4"},
                                               {"1e400", "1e400"},
                                               {"nan text", "nan"},
                                               {"nan real", nan},
                                               {"padded", " 4"},
                                               {"big", std::numeric_limits<std::int64_t>::max()},
                                               {"2^63", 9223372036854775808.0},
                                               {"-2^63", -9223372036854775808.0},
                                               {"real", 0.1},
                                               {"date", PropertyListDate{1}},
                                               {"dictionary", HalvexPreferenceDictionary{{"a", 1}}},
                                               {"data", PropertyListData{{1, 2}}}});
    // Expected results of the four typed reads for one key. Numbers in text are parsed whole, so "
    // 4" with its leading blank gives the fallback while "0x1p4" gives 16. Integers are cut toward
    // zero: 3.75 gives 3 and -1.5 gives -1. A value outside the integer range falls back, so 2^63
    // gives -7 although it reads well as a double. "1e400" overflows a double and "nan" is no
    // usable number, yet both are still returned as text.
    struct Case {
        const char* key;
        bool boolean;
        const char* text;
        double real;
        std::int64_t integer;
    };
    // Fallbacks: true, "fallback", -7.0 and -7.
    const Case cases[] = {
        {"YES", true, "YES", -7, -7},
        {"No", false, "No", -7, -7},
        {"two", true, "2", 2, 2},
        {"zero", false, "0", 0, 0},
        {"half", true, "0.5", 0.5, 0},
        {"true", true, "1", 1, 1},
        {"3.75", true, "3.75", 3.75, 3},
        {"-1.5", true, "-1.5", -1.5, -1},
        {"hex", true, "0x1p4", 16, 16},
        {"1e400", true, "1e400", -7, -7},
        {"nan text", true, "nan", -7, -7},
        {"nan real", true, "nan", -7, -7},
        {"padded", true, " 4", -7, -7},
        {"big", true, "9223372036854775807", 9223372036854775807.0,
         std::numeric_limits<std::int64_t>::max()},
        {"2^63", true, "9.223372036854776e+18", 9223372036854775808.0, -7},
        {"-2^63", true, "-9.223372036854776e+18", -9223372036854775808.0,
         std::numeric_limits<std::int64_t>::min()},
        {"real", true, "0.1", 0.1, 0},
        {"date", true, "fallback", -7, -7},
        {"dictionary", true, "fallback", -7, -7},
        {"missing", true, "fallback", -7, -7},
    };
    for (const auto& c : cases) {
        // With true as the fallback, a false result proves a conversion, while a true one may be
        // either. The extra check after the loop tells the two apart for the text "2".
        EXPECT_EQ(preferences.boolValue(c.key, true), c.boolean) << c.key;
        EXPECT_EQ(preferences.string(c.key, "fallback"), c.text) << c.key;
        // An exact comparison works even for the stored NaN, because the read returns the
        // fallback; NaN would compare unequal to everything.
        EXPECT_EQ(preferences.doubleValue(c.key, -7), c.real) << c.key;
        EXPECT_EQ(preferences.integer(c.key, -7), c.integer) << c.key;
    }
    EXPECT_FALSE(preferences.boolValue("two", false)) << "the text 2 falls back";
    EXPECT_EQ(preferences.dictionary("dictionary"), (HalvexPreferenceDictionary{{"a", 1}}));
    // The dictionary and data reads do not convert: a value of another kind gives nothing.
    EXPECT_EQ(preferences.dictionary("data"), std::nullopt);
    EXPECT_EQ(preferences.data("data"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(preferences.data("dictionary"), std::nullopt);
}

TEST_F(HalvexPreferencesTest, RegisteredDefaultsServeReadsButAreNeverStoredOrExported) {
    preferences.registerDefaults({{"CheckUpdatesAtStartup", false}, {"Limit", 3}});
    // A second registration merges with the first: Limit changes from 3 to 5 and
    // CheckUpdatesAtStartup keeps its default, as the reads below show.
    preferences.registerDefaults({{"Limit", 5}});
    EXPECT_FALSE(preferences.boolValue("CheckUpdatesAtStartup", true));
    // The registered default comes before the fallback in the argument, so the result is 5 and not
    // 0.
    EXPECT_EQ(preferences.integer("Limit", 0), 5);
    // object() looks at stored values alone, which is how a caller can tell a default from a
    // setting that was made.
    EXPECT_EQ(preferences.object("Limit"), std::nullopt);
    EXPECT_EQ(preferences.exportSettings({"Limit"}),
              tervalane::platform::writeXMLPropertyList(HalvexPreferenceDictionary{}));

    ASSERT_TRUE(preferences.set("Limit", 9));
    EXPECT_EQ(preferences.integer("Limit", 0), 9);
    preferences.resetSettings({"Limit"});
    // Reset removes the stored 9, which uncovers the registered 5 again.
    EXPECT_EQ(preferences.integer("Limit", 0), 5);
    // A new domain object reads the file itself, so this shows that the reset reached the disk and
    // that no default was written along with it.
    EXPECT_EQ(PreferenceDomain(PreferenceDomain::standardFolder(), domainName).values(),
              HalvexPreferenceDictionary{});
}

TEST_F(HalvexPreferencesTest, VerifiedWritesStoreRemoveAndSkipWhatIsUnchanged) {
    ASSERT_TRUE(preferences.setValues(
        {{"WebNoticesIgnored", PropertyListArray{"a"}}, {"SoftwareUpdateLastMsg", "hello"}}));
    // A second view of the same file. It also sees changes made after its construction, so it
    // serves for the disk checks to the end of the test.
    PreferenceDomain disk(PreferenceDomain::standardFolder(), domainName);
    EXPECT_EQ(disk.text("SoftwareUpdateLastMsg"), "hello");

    // Unchanged values are neither written nor flushed.
    int writes = 0;
    // The first callback runs when the domain writes, and returning true lets the write go on.
    // Counting its calls therefore counts the writes.
    domain->setWriteProbe({[&] {
                               ++writes;
                               return true;
                           },
                           {}});
    EXPECT_TRUE(preferences.setValues({{"WebNoticesIgnored", PropertyListArray{"a"}}}));
    EXPECT_EQ(writes, 0);

    // An empty text and an absent value both remove.
    EXPECT_TRUE(preferences.applyValues(
        {{"SoftwareUpdateLastMsg", HalvexPreferenceValue("")}, {"WebNoticesIgnored", {}}}));
    // Both removals went out in a single write.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(disk.values(), HalvexPreferenceDictionary{});

    // One bad entry refuses the whole change.
    ASSERT_TRUE(preferences.set("ShowDebugMenu", true));
    // Each row pairs a valid change of ShowDebugMenu with one bad entry: a key of 1025 characters,
    // an empty key, or text that is not valid UTF-8. If entries were applied one at a time,
    // ShowDebugMenu could end up false.
    const HalvexPreferenceChanges refused[] = {
        {{"ShowDebugMenu", false}, {std::string(1025, 'k'), 1}},
        {{"ShowDebugMenu", false}, {"", 1}},
        {{"ShowDebugMenu", false}, {"Name", "bad \xFF text"}},
    };
    for (const auto& change : refused)
        EXPECT_FALSE(preferences.applyValues(change));
    // 1024 characters is the longest key accepted.
    EXPECT_TRUE(preferences.applyValues({{std::string(1024, 'k'), 1}}));
    EXPECT_EQ(disk.boolean("ShowDebugMenu"), true);
}

TEST_F(HalvexPreferencesTest, AWriteThatIsNotVerifiedIsRolledBackAndLogged) {
    ASSERT_TRUE(preferences.setValues({{"CheckUpdatesAtStartup", true}, {"ShowDebugMenu", false}}));
    struct Case {
        const char* what;
        PreferenceDomain::WriteProbe probe;
    };
    // Plays another process that writes the same file. The probe below holds a reference to it, so
    // it has to be declared before the cases and outlive them.
    PreferenceDomain otherWriter(PreferenceDomain::standardFolder(), domainName);
    const Case cases[] = {
        {"another writer changes a key before the read-back",
         {{},
          [&otherWriter, done = false]() mutable {
              // Interferes only on the first call. The rollback writes as well, and a probe that
              // acted again could spoil the restored values too.
              if (!std::exchange(done, true)) {
                  // The store is setting this key to true at that moment, so reading back
                  // "spoiled" makes the verification fail.
                  otherWriter.set("ShowDebugMenu", "spoiled");
                  otherWriter.synchronize();
              }
          }}},
        {"the flush fails before the rename", {[] { return false; }, {}}},
    };
    for (const auto& c : cases) {
        std::size_t logged = rollbackLines();
        domain->setWriteProbe(c.probe);
        EXPECT_FALSE(preferences.setValues({{"CheckUpdatesAtStartup", false},
                                            {"ShowDebugMenu", true},
                                            {"SoftwareUpdateLastMsg", "new"}}))
            << c.what;
        // The probe is taken off before the checks, so that it cannot disturb them or the next
        // case.
        domain->setWriteProbe({});
        EXPECT_EQ(rollbackLines(), logged + 1) << c.what;
        PreferenceDomain disk(PreferenceDomain::standardFolder(), domainName);
        // SoftwareUpdateLastMsg had no value before the change, so restoring means removing it and
        // not leaving an empty text.
        EXPECT_EQ(disk.values(), (HalvexPreferenceDictionary{{"CheckUpdatesAtStartup", true},
                                                             {"ShowDebugMenu", false}}))
            << c.what;
        // The store's own view must have gone back as well, not only the file.
        EXPECT_TRUE(preferences.boolValue("CheckUpdatesAtStartup", false)) << c.what;
    }
}

TEST_F(HalvexPreferencesTest, ExportAndImportCarryEveryKindBetweenStores) {
    // One value of each kind: a date with a fraction of a second, text, an array, a nested
    // dictionary with a real and data, a boolean and an integer. None may change its kind on the
    // way through the file.
    HalvexPreferenceDictionary settings{
        {"SoftwareUpdateLastCheck", PropertyListDate{757382400.123}},
        {"SoftwareUpdateIgnoreVersion", "2.1"},
        {"WebNoticesAcknowledged", PropertyListArray{"n1", 2}},
        {"Window", HalvexPreferenceDictionary{{"scale", 1.5}, {"bookmark", PropertyListData{{7}}}}},
        {"ShowDebugMenu", true},
        {"Count", 12},
    };
    ASSERT_TRUE(preferences.setValues(settings));
    // Nothing is stored under "Missing"; selecting such a key does not make the export fail.
    std::set<std::string> keys{"Missing"};
    for (const auto& [key, value] : settings)
        keys.insert(key);
    std::string file = preferences.exportSettings(keys);

    // The initial values make this an in-memory store, so whatever it holds afterwards came from
    // the import and not from the file that the first store wrote.
    HalvexPreferences target(domainName, {{"ShowDebugMenu", false}, {"Untouched", "kept"}});
    std::set<std::string> allowed = keys;
    // This key is allowed but absent from the exported file. It keeps its value below, which shows
    // that an import merges and does not clear what the file leaves out.
    allowed.insert("Untouched");
    target.importSettings(file, allowed);
    for (const auto& [key, value] : settings)
        EXPECT_EQ(target.object(key), value) << key;
    EXPECT_EQ(target.object("Untouched"), HalvexPreferenceValue("kept"));

    // An empty text in the file removes; an empty dictionary changes nothing.
    target.importSettings(
        tervalane::platform::writeXMLPropertyList(HalvexPreferenceDictionary{{"Untouched", ""}}),
        allowed);
    EXPECT_EQ(target.object("Untouched"), std::nullopt);
    target.importSettings(tervalane::platform::writeXMLPropertyList(HalvexPreferenceDictionary{}),
                          allowed);
    EXPECT_EQ(target.object("Count"), HalvexPreferenceValue(12));
}

TEST_F(HalvexPreferencesTest, RefusesImportsAndSelectionsItMayNotTake) {
    // An ordinary write may set a usage-statistics key; it is import, export and reset that refuse
    // one.
    ASSERT_TRUE(
        preferences.setValues({{"ShowDebugMenu", true}, {"Halvex.Activity.Consent.v1", 1}}));
    auto xml = [](const HalvexPreferenceDictionary& settings) {
        return tervalane::platform::writeXMLPropertyList(settings);
    };
    // The second key is on the allowed list on purpose: its refusal below then comes from the
    // protection of such keys and not from the list.
    std::set<std::string> allowed{"ShowDebugMenu", "Halvex.Activity.Disabled.v1"};
    std::string oversized = xml({{"ShowDebugMenu", false}});
    // Nine bytes before the end lies ahead of the closing plist tag, so the blanks go where XML
    // permits them and only the length is wrong. The padding is the limit plus 1 minus the present
    // size, which gives 2,000,001 bytes for a limit of 2,000,000.
    oversized.insert(oversized.size() - 9, HalvexPreferences::largestImport + 1 - oversized.size(),
                     ' ');
    ASSERT_EQ(oversized.size(), 2'000'001u);

    const HalvexError unsupported =
        HalvexError::invalid("This settings file contains unsupported keys.");
    struct Case {
        const char* what;
        std::string file;
        std::optional<HalvexError> error; // nothing: the platform's error
    };
    // The first four files break a rule of the store and give its own error. The last two fail in
    // the property list reader, whose error passes through unchanged.
    const Case cases[] = {
        {"a key outside the allowed set", xml({{"ShowDebugMenu", false}, {"Other", 1}}),
         unsupported},
        {"a usage-statistics key", xml({{"Halvex.Activity.Disabled.v1", true}}), unsupported},
        {"2,000,001 bytes", oversized, unsupported},
        {"no dictionary", xml({}).replace(xml({}).find("<dict/>"), 7, "<array/>"), unsupported},
        {"an entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"false\">]>"
         "<plist><dict><key>ShowDebugMenu</key><string>&x;</string></dict></plist>",
         std::nullopt},
        {"a malformed binary list", std::string("bplist00\xD1\x01\x02", 11) + std::string(32, '\0'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            preferences.importSettings(c.file, allowed);
            ADD_FAILURE() << "imported: " << c.what;
        } catch (const HalvexError& error) {
            // Comparing as optionals also catches the wrong type of error: a HalvexError never
            // equals the empty value of the last two rows.
            EXPECT_EQ(std::optional<HalvexError>(error), c.error) << c.what;
        } catch (const PropertyListError&) {
            EXPECT_FALSE(c.error) << c.what;
        }
        // Several of these files carry ShowDebugMenu as false, so a stored true shows that nothing
        // was applied before the refusal.
        EXPECT_TRUE(preferences.boolValue("ShowDebugMenu", false)) << c.what;
    }

    const HalvexError protectedSelection =
        HalvexError::invalid("This selection contains protected settings.");
    // One protected key among ordinary ones is enough to refuse the whole selection.
    std::set<std::string> withActivity{"ShowDebugMenu", "Halvex.Activity.Consent.v1"};
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one braced list.
    for (auto action :
         {+[](HalvexPreferences&p, const std::set<std::string>&keys) { p.exportSettings(keys); },
          +[](HalvexPreferences&p, const std::set<std::string>&keys) {
              p.resetSettings(keys);
          }}) {
        try {
            action(preferences, withActivity);
            ADD_FAILURE() << "protected selection accepted";
        } catch (const HalvexError& error) {
            EXPECT_EQ(error, protectedSelection);
        }
    }
    EXPECT_EQ(preferences.object("Halvex.Activity.Consent.v1"), HalvexPreferenceValue(1));
}

TEST_F(HalvexPreferencesTest, ImportAndResetReportAWriteThatWasNotVerified) {
    ASSERT_TRUE(preferences.set("ShowDebugMenu", true));
    // Each write now fails. setValues would report this by returning false, whereas import and
    // reset throw a storage error, each with its own text.
    domain->setWriteProbe({[] { return false; }, {}});
    std::string file = tervalane::platform::writeXMLPropertyList(
        HalvexPreferenceDictionary{{"ShowDebugMenu", false}});
    try {
        preferences.importSettings(file, {"ShowDebugMenu"});
        ADD_FAILURE();
    } catch (const HalvexError& error) {
        EXPECT_EQ(error, HalvexError::storage("The settings could not be saved. Their previous "
                                              "values were restored where possible."));
    }
    try {
        preferences.resetSettings({"ShowDebugMenu"});
        ADD_FAILURE();
    } catch (const HalvexError& error) {
        EXPECT_EQ(error, HalvexError::storage("The settings could not be reset. Their previous "
                                              "values were restored where possible."));
    }
    // Neither the failed import of false nor the failed reset has changed the stored value.
    EXPECT_TRUE(preferences.boolValue("ShowDebugMenu", false));
}

TEST_F(HalvexPreferencesTest, StoredValuesReportADamagedFile) {
    ASSERT_TRUE(preferences.setValues({{"Halvex.Activity.Consent.v1", 2}, {"Other", 1}}));
    // The result holds only keys that were asked for and exist: "Other" is stored but not
    // requested, "Missing" is requested but not stored.
    EXPECT_EQ(preferences.storedValues({"Halvex.Activity.Consent.v1", "Missing"}),
              (HalvexPreferenceDictionary{{"Halvex.Activity.Consent.v1", 2}}));
    // Cuts the file so that it is no longer a readable property list. The values were read
    // successfully just before, so the error below shows that storedValues goes back to the file.
    std::filesystem::resize_file(domain->path(), 40);
    try {
        // Throwing lets the caller tell an unreadable file from a setting that was never made.
        preferences.storedValues({"Halvex.Activity.Consent.v1"});
        ADD_FAILURE();
    } catch (const HalvexError& error) {
        EXPECT_EQ(error, HalvexError::storage("The saved privacy settings could not be read."));
    }
}

TEST(HalvexPreferencesMemory, NeverTouchesTheDisk) {
    TestHome home;
    HalvexPreferences preferences(domainName, {{"ShowDebugMenu", true}});
    EXPECT_TRUE(preferences.set("CheckUpdatesAtStartup", false));
    // Succeeds although there is no file to write to.
    EXPECT_TRUE(preferences.synchronize());
    EXPECT_EQ(
        preferences.storedValues({"ShowDebugMenu", "CheckUpdatesAtStartup"}),
        (HalvexPreferenceDictionary{{"ShowDebugMenu", true}, {"CheckUpdatesAtStartup", false}}));
    // The test home starts empty, so a missing folder proves that neither the write nor the
    // synchronize reached the disk.
    EXPECT_FALSE(std::filesystem::exists(PreferenceDomain::standardFolder()));
}
