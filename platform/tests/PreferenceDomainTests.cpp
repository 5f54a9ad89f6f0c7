/*
 * Tests a preference store that keeps one XML property list per identifier. Calls to set and
 * remove stage changes in the instance, and synchronize merges them into the file; replace
 * compares and writes in one step. Reads show the file's current content with the instance's
 * staged changes on top. A second PreferenceDomain on the same folder and identifier plays the
 * other writer, and plain file access plants damaged content or checks what is on disk.
 */
#include "platform/PreferenceDomain.h"
#include "platform/PropertyListXML.h"
#include "platform/tests/PropertyListPrinting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace tervalane::platform;
using tervalane::testing::ScopedEnvironment;
using tervalane::testing::TemporaryFolder;

namespace {

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Overwrites the file in place behind the domain's back, to plant content it did not write.
void replaceFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Directory iteration has no set order, so the names are sorted to make comparisons and indexes
// dependable.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The members build on one another in the order of declaration, so keep that order. Destruction
// runs backwards, so the temporary folder outlives the domain.
class PreferenceDomainTest : public ::testing::Test {
protected:
    TemporaryFolder home;
    // Only a name at this point: the folder does not exist until the first synchronize creates it.
    std::string folder = home.file("Tervalane");
    PreferenceDomain domain{folder, "com.halvexsw.Tervalane"};
};

} // namespace

TEST_F(PreferenceDomainTest, TypedValuesPersistAndKeepTheirKinds) {
    domain.set("text", "13");
    domain.set("integer", 13);
    domain.set("real", 13.5);
    domain.set("boolean", true);
    // A quarter second is exact in binary, so plain equality shows whether the fraction survives
    // the file.
    domain.set("date", PropertyListDate{757382400.25});
    domain.set("data", PropertyListData{{9, 8}});
    domain.set("array", PropertyListArray{"a", 1});
    domain.set("dictionary", PropertyListDictionary{{"k", false}});
    ASSERT_TRUE(domain.synchronize());

    // A new instance has nothing staged, so its answers can only come from the file.
    PreferenceDomain reader(folder, "com.halvexsw.Tervalane");
    EXPECT_EQ(reader.text("text"), "13");
    EXPECT_EQ(reader.integer("integer"), 13);
    EXPECT_EQ(reader.real("real"), 13.5);
    EXPECT_EQ(reader.boolean("boolean"), true);
    EXPECT_EQ(reader.date("date"), PropertyListDate{757382400.25});
    EXPECT_EQ(reader.data("data"), (PropertyListData{{9, 8}}));
    EXPECT_EQ(reader.array("array"), (PropertyListArray{"a", 1}));
    EXPECT_EQ(reader.dictionary("dictionary"), (PropertyListDictionary{{"k", false}}));
    // No reading across kinds: that is left to the caller.
    EXPECT_EQ(reader.integer("text"), std::nullopt);
    EXPECT_EQ(reader.real("integer"), std::nullopt);
    EXPECT_EQ(reader.integer("boolean"), std::nullopt);
    EXPECT_EQ(reader.text("missing"), std::nullopt);

    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(domain.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The lock file stays beside the list after the write, so it is part of the expected content.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"com.halvexsw.Tervalane.plist",
                                                         "com.halvexsw.Tervalane.plist.lock"}));
}

TEST_F(PreferenceDomainTest, WritersMergeAndReadersSeeOtherWritersAtOnce) {
    PreferenceDomain other(folder, "com.halvexsw.Tervalane");
    domain.set("mine", 1);
    domain.set("shared", "mine");
    ASSERT_TRUE(domain.synchronize());
    EXPECT_EQ(other.integer("mine"), 1);

    other.set("theirs", 2);
    other.set("shared", "theirs");
    // Staged before the other writer synchronizes and merged after it, so the removal has to apply
    // to the newer file.
    domain.remove("mine");
    ASSERT_TRUE(other.synchronize());
    // Without synchronizing, this instance already reads the other's write,
    // and its own staged removal still shows.
    EXPECT_EQ(domain.text("shared"), "theirs");
    EXPECT_EQ(domain.integer("mine"), std::nullopt);
    ASSERT_TRUE(domain.synchronize());

    PreferenceDomain fresh(folder, "com.halvexsw.Tervalane");
    // The earlier "mine" for the shared key was already written and is no longer staged, so the
    // second synchronize does not bring it back over "theirs".
    EXPECT_EQ(fresh.values(), (PropertyListDictionary{{"shared", "theirs"}, {"theirs", 2}}));
}

TEST_F(PreferenceDomainTest, AWriteThatFailsBeforeTheRenameKeepsTheOldFile) {
    domain.set("kept", "old");
    ASSERT_TRUE(domain.synchronize());
    std::string before = contents(domain.path());

    // The first callback returns false, which makes the write fail; the second is left empty.
    domain.setWriteProbe({[] { return false; }, {}});
    domain.set("kept", "new");
    domain.set("added", true);
    EXPECT_FALSE(domain.synchronize());

    EXPECT_EQ(contents(domain.path()), before);
    // The failed synchronize also drops the staged changes: neither "new" nor "added" shows up
    // afterwards.
    EXPECT_EQ(domain.values(), (PropertyListDictionary{{"kept", "old"}}));
    // The two expected names are the list and its lock file.
    EXPECT_EQ(namesIn(folder).size(), 2u) << "a temporary file was left behind";
}

TEST_F(PreferenceDomainTest, ADamagedFileReadsAsEmptyAndIsSetAsideBeforeAWrite) {
    std::filesystem::create_directories(folder);
    // Cutting off the first ten characters breaks the XML declaration, so the text no longer
    // parses.
    const std::string damaged =
        writeXMLPropertyList(PropertyListDictionary{{"lost", 1}}).substr(10);
    // The second text is well-formed, but its root is an array, and a domain needs a dictionary.
    for (const std::string& text : {damaged, writeXMLPropertyList(PropertyListArray{})}) {
        replaceFile(domain.path(), text);
        EXPECT_EQ(domain.values(), PropertyListDictionary{});
        EXPECT_TRUE(domain.isDamaged());
    }
    // The loop ended with the array file, so the broken text is put back for the check of the copy
    // set aside.
    replaceFile(domain.path(), damaged);

    domain.set("fresh", true);
    ASSERT_TRUE(domain.synchronize());
    EXPECT_FALSE(domain.isDamaged());
    EXPECT_EQ(domain.values(), (PropertyListDictionary{{"fresh", true}}));
    std::vector<std::string> names = namesIn(folder);
    ASSERT_EQ(names.size(), 3u);
    // In sorted order ".damaged-" falls between the list itself and ".lock", hence index 1.
    // Searching backwards from position 0 tests for the prefix only.
    EXPECT_EQ(names[1].rfind("com.halvexsw.Tervalane.plist.damaged-", 0), 0u) << names[1];
    EXPECT_EQ(contents(folder + "/" + names[1]), damaged);
}

TEST_F(PreferenceDomainTest, RefusesToStageWhatTheFileCannotHold) {
    // An empty key, a byte that never occurs in UTF-8, and a control character that XML 1.0 does
    // not allow.
    for (auto [key, value] : {std::pair<std::string, PropertyListValue>{"", true},
                              {"bad \xFF key", true},
                              {"control", "\x01"}}) {
        EXPECT_THROW(domain.set(key, value), PropertyListError);
        EXPECT_EQ(domain.value(key), std::nullopt);
    }
    // With nothing staged, synchronize succeeds without creating a file.
    EXPECT_TRUE(domain.synchronize());
    EXPECT_FALSE(std::filesystem::exists(domain.path()));
}

TEST(PreferenceDomain, OpensOneSharedInstancePerFileInTheConfigFolder) {
    TemporaryFolder home;
    ScopedEnvironment environment;
    environment.home(home.path());
    EXPECT_EQ(PreferenceDomain::standardFolder(), home.file(".config/Tervalane"));

    auto first = PreferenceDomain::open(PreferenceDomain::applicationIdentifier);
    auto second = PreferenceDomain::open(PreferenceDomain::applicationIdentifier);
    // Compares the pointers: both calls return the same instance, not two equal ones.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->path(), home.file(".config/Tervalane/com.halvexsw.Tervalane.plist"));

    // The XDG rules ask for an absolute path, so a relative one is ignored and the default under
    // the home folder applies.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(PreferenceDomain::standardFolder(), home.file(".config/Tervalane"));
    // The identifier becomes part of a file name, so an empty one, a path separator or a leading
    // dot is refused.
    for (const char* bad : {"", "../escape", "a/b", ".hidden"})
        EXPECT_THROW(PreferenceDomain::open(bad), std::invalid_argument) << bad;
}

TEST_F(PreferenceDomainTest, ReplacesAValueOnlyWhileItIsTheOneExpected) {
    using Replacement = PreferenceDomain::Replacement;
    PreferenceDomain other(folder, "com.halvexsw.Tervalane");
    // As the expected value, nullopt means that the key is absent; as the new value it removes the
    // key. The change reaches the file at once, so the other instance sees it without a
    // synchronize.
    EXPECT_EQ(domain.replace("k", std::nullopt, PropertyListValue(1)), Replacement::replaced);
    EXPECT_EQ(other.value("k"), PropertyListValue(1));
    EXPECT_EQ(domain.replace("k", std::nullopt, PropertyListValue(2)), Replacement::changed);
    EXPECT_EQ(domain.replace("k", PropertyListValue("1"), PropertyListValue(2)),
              Replacement::changed)
        << "the text 1 is no integer 1";
    other.set("k", 3);
    other.set("kept", true);
    ASSERT_TRUE(other.synchronize());
    // The other writer has stored 3 by now, so expecting the earlier 1 fails and nothing is
    // removed.
    EXPECT_EQ(domain.replace("k", PropertyListValue(1), std::nullopt), Replacement::changed);
    EXPECT_EQ(domain.replace("k", PropertyListValue(3), std::nullopt), Replacement::replaced);
    EXPECT_FALSE(other.value("k"));
    // Replacing one key leaves the other writer's keys in place.
    EXPECT_EQ(other.value("kept"), PropertyListValue(true));
}
