/*
 * Checks the editor preferences first as plain values and then in their stored form. Extension
 * rules, matching, ordering and limits are tested without a file; the store tests go through a
 * real preference file, where fresh domain instances play another process that writes it or reads
 * what is on disk. Saving and resetting carry the value the caller last saw, and the tests check
 * that a value changed in between is refused and left as it is.
 */
#include "platform/PreferenceDomain.h"
#include "testing/TemporaryFolder.h"
#include "workspace/EditorPreferencesStore.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Case = EditorPreferencesFailure::Case;
using platform::PreferenceDomain;
using platform::PropertyListData;
using platform::PropertyListValue;

// Valid with its defaults. The size of the bookmark is a parameter because it has a limit at both
// ends: 0 bytes and 65537 bytes are refused.
EditorApplication editor(const std::string& id = "org.example.Editor.desktop",
                         std::size_t bookmarkBytes = 8) {
    return {id, "Example Editor", Bytes(bookmarkBytes, 'b')};
}

template <class Action> std::optional<Case> failureOf(Action action) {
    try {
        action();
    } catch (const EditorPreferencesFailure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// Wraps the text as data. The kind matters, because the store accepts data only and a string with
// the same characters is a different value.
PropertyListValue dataOf(const std::string& text) {
    return PropertyListData{bytesOf(text)};
}

TEST(EditorPreferences, NormalizesExtensionsByTheirUtf8Bytes) {
    struct Row {
        std::string typed;
        std::optional<std::string> normalized;
    };
    // Surrounding spaces and a single leading dot are dropped, so " .Md " gives "md", while
    // "..txt" still has a dot left and is refused. The limit is 64 bytes and not 64 letters: 63
    // letters and one two-byte letter make 65 bytes and fail. The zero-width space in the last row
    // is refused although it cannot be seen.
    const Row rows[] = {
        {"TXT", "txt"},
        {" .Md ", "md"},
        {".txt", "txt"},
        {" .TXT ", "txt"},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), std::nullopt},
        {std::string(31, 'a') + "\u00e9", std::string(31, 'a') + "\u00e9"},
        {std::string(63, 'a') + "\u00e9", std::nullopt}, // a two-byte letter counts twice
        {"tar.gz", std::nullopt},
        {"my file", std::nullopt},
        {"..txt", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"a/b", std::nullopt},
        {"a\\b", std::nullopt},
        {"t\u200bxt", std::nullopt},
    };
    for (const Row& row : rows) {
        if (row.normalized)
            EXPECT_EQ(EditorPreferences::normalizedExtension(row.typed), *row.normalized)
                << row.typed;
        else
            EXPECT_EQ(failureOf([&] { EditorPreferences::normalizedExtension(row.typed); }),
                      Case::invalidExtension)
                << row.typed;
    }
}

TEST(EditorPreferences, PicksTheRuleOfTheFinalExtensionElseTheDefault) {
    EditorPreferences preferences;
    preferences.addRule("txt", editor("text.desktop"));
    preferences.addRule("gz", editor("archive.desktop"));
    EXPECT_EQ(preferences.preferredEditor("notes.md"), std::nullopt) << "no default editor yet";
    preferences.defaultEditor = editor("default.desktop");
    // Only the text after the last dot counts, without regard to case. A dot that opens the name
    // does not start an extension, so ".txt" gets the default, but in "..txt" the second dot does.
    // Unlike a typed extension, a file name is not trimmed: "notes.txt " ends in "txt " with its
    // space and matches no rule.
    const std::pair<std::string, std::string> rows[] = {
        {"notes.TXT", "text.desktop"},         {"..txt", "text.desktop"},
        {"archive.tar.GZ", "archive.desktop"}, {".profile", "default.desktop"},
        {"Makefile", "default.desktop"},       {"notes.", "default.desktop"},
        {"notes.txt ", "default.desktop"},     {".txt", "default.desktop"},
    };
    for (const auto& [name, id] : rows)
        EXPECT_EQ(preferences.preferredEditor(name)->bundleIdentifier, id) << name;
}

TEST(EditorPreferences, AddsRulesInOrderAndChecksDuplicatesBeforeTheLimit) {
    EditorPreferences preferences;
    preferences.addRule("txt", editor());
    preferences.addRule("MD", editor());
    // The rule added second comes first, because rules are kept sorted by their normalized
    // extension.
    EXPECT_EQ(preferences.rules[0].fileExtension, "md");
    EXPECT_EQ(preferences.rules[1].fileExtension, "txt");
    EXPECT_EQ(failureOf([&] { preferences.addRule("TXT", editor()); }), Case::duplicateExtension);

    EditorPreferences full;
    // Fills the list with e0 to e255, which is exactly as many rules as it takes.
    for (int i = 0; i < 256; ++i)
        full.addRule("e" + std::to_string(i), editor());
    // Without a bookmark this application is invalid in each call below, so the failure that is
    // reported shows which check comes first: the duplicate, then the limit, then the application.
    EditorApplication invalid = editor("x.desktop", 0);
    EXPECT_EQ(failureOf([&] { full.addRule("e7", invalid); }), Case::duplicateExtension);
    EXPECT_EQ(failureOf([&] { full.addRule("new", invalid); }), Case::tooManyRules);
    EXPECT_EQ(failureOf([&] { preferences.addRule("new", invalid); }), Case::invalidApplication);
    // None of the refused rules left anything behind in the list.
    EXPECT_EQ(preferences.rules.size(), 2u);
}

TEST(EditorPreferences, ValidatesApplicationsByTheirLimits) {
    struct Row {
        EditorApplication application;
        bool valid;
    };
    // A bookmark may have 1 to 65536 bytes. Spaces in a name are fine, even doubled or at the end,
    // but tabs, line breaks and invisible characters are not. The ID must not be empty, and 1025
    // bytes are too many.
    const Row rows[] = {
        {editor("e.desktop", 65536), true},
        {editor("e.desktop", 65537), false},
        {editor("e.desktop", 0), false},
        {{"e.desktop", "My  Editor ", Bytes(1, 'b')}, true},
        {{"e.desktop", "My\tEditor", Bytes(1, 'b')}, false},
        {{"e.desktop", "My\nEditor", Bytes(1, 'b')}, false},
        {{"e.desktop", "My\u200bEditor", Bytes(1, 'b')}, false},
        {{"", "Editor", Bytes(1, 'b')}, false},
        {{std::string(1025, 'e'), "Editor", Bytes(1, 'b')}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(failureOf([&] { row.application.validate(); }),
                  row.valid ? std::nullopt : std::optional(Case::invalidApplication))
            << row.application.displayName << " " << row.application.bookmark.size();
}

class EditorPreferencesStoreTest : public ::testing::Test {
protected:
    // Makes a new instance on each call, so the store's domain shares nothing but the file with
    // those in plant() and stored().
    std::shared_ptr<PreferenceDomain> domain() {
        return std::make_shared<PreferenceDomain>(folder.path(), "com.halvexsw.Tervalane");
    }
    // Another process writing the same file.
    void plant(const std::optional<PropertyListValue>& value) {
        PreferenceDomain other(folder.path(), "com.halvexsw.Tervalane");
        if (value)
            other.set(EditorPreferencesStore::key, *value);
        else
            other.remove(EditorPreferencesStore::key);
        ASSERT_TRUE(other.synchronize());
    }
    // Reads through a fresh instance and so shows what is on disk, not what the store's own domain
    // holds in memory.
    std::optional<PropertyListValue> stored() {
        return PreferenceDomain(folder.path(), "com.halvexsw.Tervalane")
            .value(EditorPreferencesStore::key);
    }

    testing::TemporaryFolder folder;
    // Has to come after folder, because domain() uses the folder's path while this member is being
    // initialized.
    EditorPreferencesStore store{std::make_shared<PreferenceDomainEditorDefaults>(domain())};
};

TEST_F(EditorPreferencesStoreTest, DecodesStoredValuesStrictly) {
    const std::string application =
        R"({"bookmark":"Ymli","bundleIdentifier":"e.desktop","displayName":"E"})";
    auto rule = [&](const std::string& extension) {
        return R"({"application":)" + application + R"(,"fileExtension":")" + extension + "\"}";
    };
    // Spaces after the closing brace are still valid JSON, so padding brings the value to exactly
    // the largest size without changing its meaning. One more space in the second row then fails
    // on size alone.
    std::string fits = R"({"rules":[],"version":1})";
    fits += std::string(EditorPreferencesStore::largestValue - fits.size(), ' ');
    struct Row {
        std::string name;
        PropertyListValue value;
        std::optional<Case> failure;
    };
    // Version 2 is reported as unsupported although its rules are not even a list, so the version
    // is judged before the rest. In the Base64 row four characters already form a full group,
    // which makes the added padding wrong. A null default is read as no default, and rules out of
    // order are accepted.
    const Row rows[] = {
        {"exactly 2 MiB", dataOf(fits), std::nullopt},
        {"one byte more", dataOf(fits + " "), Case::unreadable},
        {"a string", std::string(R"({"rules":[],"version":1})"), Case::unreadable},
        {"version 2", dataOf(R"({"version":2,"rules":"anything"})"), Case::unsupportedVersion},
        {"version as text", dataOf(R"({"rules":[],"version":"1"})"), Case::unreadable},
        {"no version", dataOf(R"({"rules":[]})"), Case::unreadable},
        {"not JSON", dataOf("{"), Case::unreadable},
        {"no rules", dataOf(R"({"version":1})"), Case::unreadable},
        {"upper-case rule", dataOf(R"({"rules":[)" + rule("TXT") + R"(],"version":1})"),
         Case::unreadable},
        {"two txt rules",
         dataOf(R"({"rules":[)" + rule("txt") + "," + rule("txt") + R"(],"version":1})"),
         Case::unreadable},
        {"bad Base64",
         dataOf(R"({"rules":[{"application":{"bookmark":"Ymli=","bundleIdentifier":"e.desktop",)"
                R"("displayName":"E"},"fileExtension":"txt"}],"version":1})"),
         Case::unreadable},
        {"rules out of order, null default",
         dataOf(R"({"defaultEditor":null,"rules":[)" + rule("txt") + "," + rule("md") +
                R"(],"version":1})"),
         std::nullopt},
    };
    for (const Row& row : rows) {
        plant(row.value);
        auto read = stored();
        auto failure = failureOf([&] { store.decode(read); });
        EXPECT_EQ(failure, row.failure) << row.name;
        EXPECT_EQ(stored(), row.value) << row.name << ": decoding never writes";
    }
    // Relies on the last row of the table still being in the file, so a row added after it would
    // break these checks.
    auto snapshot = store.decode(stored());
    EXPECT_EQ(snapshot.preferences.rules[0].fileExtension, "txt") << "kept in stored order";
    EXPECT_FALSE(snapshot.preferences.defaultEditor);
}

TEST_F(EditorPreferencesStoreTest, SavesCompactSortedJsonOnlyOverTheValueItRead) {
    // The key does not exist yet. The snapshot remembers that absence, and the first save requires
    // it still to hold.
    auto empty = store.decode(stored());
    EXPECT_FALSE(empty.data);
    EditorPreferences preferences;
    preferences.defaultEditor = EditorApplication{"d.desktop", "D", bytesOf("hi")};
    preferences.addRule("txt", {"t.desktop", "T", bytesOf("bye")});
    auto saved = store.save(preferences, empty);
    // The exact text is compared: keys in alphabetical order, no spaces, bookmarks as Base64.
    EXPECT_EQ(textView(*saved.data),
              R"({"defaultEditor":{"bookmark":"aGk=","bundleIdentifier":"d.desktop",)"
              R"("displayName":"D"},"rules":[{"application":{"bookmark":"Ynll",)"
              R"("bundleIdentifier":"t.desktop","displayName":"T"},"fileExtension":"txt"}],)"
              R"("version":1})");
    EXPECT_EQ(stored(), PropertyListValue(PropertyListData{*saved.data}));
    EXPECT_EQ(store.decode(stored()).preferences, preferences);

    // The preferences equal the stored ones, yet the save is refused: what counts is the snapshot
    // it was based on, which says the key is absent.
    EXPECT_EQ(failureOf([&] { store.save(preferences, empty); }), Case::changed)
        << "the key is no longer absent";
    plant(dataOf(R"({"rules":[],"version":1})"));
    EXPECT_EQ(failureOf([&] { store.save(EditorPreferences{}, saved); }), Case::changed);
    EXPECT_EQ(stored(), dataOf(R"({"rules":[],"version":1})"));

    EditorPreferences huge;
    // Each application is valid and 40 rules are far below 256, but the bookmarks alone come to 40
    // × 65536 = 2621440 bytes, more than the 2097152 a value may have. The snapshot is decoded
    // afresh, so the failure cannot come from a changed value.
    for (int i = 0; i < 40; ++i)
        huge.addRule("e" + std::to_string(i), editor("e.desktop", 65536));
    EXPECT_EQ(failureOf([&] { store.save(huge, store.decode(stored())); }), Case::tooManyRules);
}

TEST_F(EditorPreferencesStoreTest, ResetsOnlyTheValueTheCallerSaw) {
    // This value cannot be decoded as preferences. A reset needs only the raw value to match,
    // which gives a way out of an unreadable state.
    PropertyListValue text = std::string("not data");
    plant(text);
    EXPECT_EQ(failureOf([&] { store.reset(dataOf("not data")); }), Case::changed)
        << "data never equals text";
    EXPECT_EQ(stored(), text);
    EXPECT_FALSE(store.reset(text).data);
    EXPECT_FALSE(stored());
}

} // namespace
} // namespace tervalane
