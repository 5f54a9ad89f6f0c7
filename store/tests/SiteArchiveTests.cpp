/*
 * Moves sites between two separate stores through a JSON archive and probes the limits on that
 * path. An archive comes from exportSites or is built by hand with archiveOf and write, then goes
 * through importSites; the outcome is judged by the file's bytes, the sites listed, or the rows
 * seen over a second, raw connection. The rule behind the tests is all or nothing: a refused
 * import adds no row, and a failed export leaves the earlier file as it was.
 */
#include "RawDatabase.h"
#include "SiteTesting.h"
#include "StoreTesting.h"
#include "platform/FileSystem.h"
#include "store/SiteStore.h"
#include "testing/TemporaryFolder.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {
namespace {

using testing::ftpSite;
using testing::Outcome;
using testing::outcomeOf;
using testing::sftpSite;
using Failure = StoreFailure::Case;

// 10 MiB, or 10 × 1024 × 1024 bytes: an archive of just this size imports, one byte more is
// refused.
constexpr std::size_t largestArchive = 10'485'760;

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The temporary stream is closed at the end of the statement, so the text is written out before
// importSites opens the file.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Hidden entries are skipped except those starting with .tervalane, so a working file left behind
// under that prefix would show up in the list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(directory))
        if (entry->d_name[0] != '.' || std::string_view(entry->d_name).starts_with(".tervalane"))
            names.emplace_back(entry->d_name);
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// An archive of the given sites as another workspace might have written it.
std::string archiveOf(const std::vector<SavedSite>& sites, int version = 1) {
    nlohmann::json list = nlohmann::json::array();
    for (const SavedSite& site : sites)
        list.push_back(nlohmann::json(encodedSavedSite(site)));
    return nlohmann::json{{"version", version}, {"sites", list}}.dump();
}

// Sites straight into the database: saving thousands one by one would list
// them all each time.
void plantSites(SiteStore& store, std::size_t count, const std::string& startingDirectory = "") {
    testing::RawDatabase raw(store.databaseIdentity());
    raw.execute("BEGIN");
    for (std::size_t i = 0; i < count; ++i) {
        SavedSite site = ftpSite("Site " + std::to_string(i));
        if (!startingDirectory.empty())
            site.startingDirectory = startingDirectory;
        raw.insert("site", site.id.text(), encodedSavedSite(site).dump());
    }
    raw.execute("COMMIT");
}

class SiteArchive : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    testing::TemporaryFolder otherFolder;
    SiteStore first{folder.path() + "/first"};
    SiteStore second{otherFolder.path()};
    const std::string file = folder.path() + "/Sites.json";
};

TEST_F(SiteArchive, RoundTripsBetweenWorkspacesAddEachSiteOnce) {
    first.exportSites(file);
    EXPECT_EQ(contentsOf(file), "{\n  \"sites\": [],\n  \"version\": 1\n}");
    EXPECT_EQ(second.importSites(file), 0u);

    // The two sites cover both sources of an archive id: this one has no originalID and exports
    // its own id, the other exports the originalID it was given.
    SavedSite pinned = sftpSite("Pinned");
    pinned.startingDirectory = "/srv/files";
    pinned.activeFTP = false;
    SavedSite imported = ftpSite("Imported earlier");
    imported.originalID = Uuid::random();
    first.save(pinned);
    first.save(imported);

    first.exportSites(file);
    const std::string text = contentsOf(file);
    const auto archive = nlohmann::json::parse(text);
    // Pretty-printed with sorted keys: the sorted form of itself, indented.
    EXPECT_EQ(text, archive.dump(2));
    EXPECT_EQ(archive["version"], 1);
    ASSERT_EQ(archive["sites"].size(), 2u);
    EXPECT_EQ(archive["sites"][0]["id"], imported.originalID->text());
    EXPECT_EQ(archive["sites"][1]["id"], pinned.id.text());
    EXPECT_EQ(text.find("originalID"), std::string::npos);
    // A pin does not travel, so an imported SFTP site has to gain one again before it can store a
    // password.
    EXPECT_EQ(text.find("sshFingerprint"), std::string::npos);
    EXPECT_EQ(first.importSites(file), 0u);

    EXPECT_EQ(second.importSites(file), 2u);
    EXPECT_EQ(second.importSites(file), 0u);
    const std::vector<SavedSite> copies = second.sites();
    ASSERT_EQ(copies.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const SavedSite& original = i == 0 ? imported : pinned;
        SavedSite expected = original;
        expected.id = copies[i].id;
        // A copy gets a fresh id and keeps the archive's id as originalID, which is how the second
        // import recognises it and adds nothing.
        expected.originalID = original.originalID.value_or(original.id);
        expected.sshFingerprint = std::nullopt;
        EXPECT_EQ(copies[i], expected);
        EXPECT_NE(copies[i].id, original.id);
    }

    // Back in the first workspace every site is known already.
    const std::string back = otherFolder.path() + "/Back.json";
    second.exportSites(back);
    // Copies export their originalID and not their new ids, so the file comes out byte for byte
    // the same.
    EXPECT_EQ(contentsOf(back), text);
    EXPECT_EQ(first.importSites(back), 0u);
    EXPECT_EQ(first.sites().size(), 2u);
}

TEST_F(SiteArchive, ARefusedImportAddsNothing) {
    const SavedSite site = ftpSite();
    SavedSite badPort = ftpSite("Bad port");
    badPort.port = 0;
    // Exactly the largest archive: padding after the JSON is still one value.
    std::string largest = archiveOf({site});
    largest.resize(largestArchive, ' ');
    // One past the limit of 10,000. The copies need ids of their own, since a repeated id is
    // refused as well.
    std::vector<SavedSite> tooMany(10'001, site);
    for (SavedSite& copy : tooMany)
        copy.id = Uuid::random();

    const struct {
        const char* what;
        std::string text;
        Outcome outcome;
    } refusals[] = {
        {"empty", "", Failure::invalidRecord},
        {"one byte too large", largest + " ", Failure::invalidRecord},
        {"version 2", archiveOf({site}, 2), Failure::invalidRecord},
        {"a repeated id", archiveOf({site, site}), Failure::invalidRecord},
        {"10,001 sites", archiveOf(tooMany), Failure::invalidRecord},
        {"an invalid site", archiveOf({site, badPort}), TervalaneError::Case::invalidPort},
        {"nested far deeper than an archive", std::string(largestArchive, '['),
         Failure::invalidRecord},
        {"nested one level too deep",
         R"({"version":1,"sites":[],"x":)" + std::string(32, '[') + std::string(32, ']') + "}",
         Failure::invalidRecord},
    };
    testing::RawDatabase raw(first.databaseIdentity());
    for (const auto& refusal : refusals) {
        write(file, refusal.text);
        EXPECT_EQ(outcomeOf([&] { first.importSites(file); }), refusal.outcome) << refusal.what;
    }
    // Files that are not archives fail in the decoder.
    for (const std::string text : {R"({"version":1})", R"({"version":"1","sites":[]})",
                                   R"({"version":1,"sites":[{"id":"x"}]})"}) {
        write(file, text);
        EXPECT_THROW(first.importSites(file), json::DecodingError) << text;
    }
    write(file, "{\"version\":1,");
    EXPECT_THROW(first.importSites(file), nlohmann::json::parse_error);
    EXPECT_THROW(first.importSites(folder.path() + "/missing.json"), std::system_error);
    // Nothing but a regular file is read; a FIFO without a writer would
    // otherwise wait for one.
    const std::string fifo = folder.path() + "/fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& special : {fifo, folder.path(), std::string("/dev/null")})
        EXPECT_EQ(outcomeOf([&] { first.importSites(special); }), Outcome(Failure::invalidRecord))
            << special;
    EXPECT_TRUE(raw.rows().empty());

    // The deepest nesting allowed still decodes.
    write(file,
          R"({"version":1,"sites":[],"x":)" + std::string(31, '[') + std::string(31, ']') + "}");
    // The outer object counts as a level: with 31 arrays inside it the depth is 32, and the 32
    // arrays refused above made 33. The key x is unknown and ignored, so depth alone decides.
    EXPECT_EQ(first.importSites(file), 0u);

    // The text refused above with one more space. The count of 1 also shows that the site from the
    // refused archives had not been kept, as a known site would count 0.
    write(file, largest);
    EXPECT_EQ(first.importSites(file), 1u);
}

// The sum is what counts: 9,999 stored plus 2 is 10,001 and refused whole, while 9,999 plus 1
// reaches 10,000 and passes.
TEST_F(SiteArchive, AnImportMayNotPassTheSiteLimit) {
    plantSites(first, 9'999);
    testing::RawDatabase raw(first.databaseIdentity());
    const std::string rows = raw.scalar("SELECT count(*) FROM records");
    write(file, archiveOf({ftpSite("One"), ftpSite("Two")}));
    EXPECT_EQ(outcomeOf([&] { first.importSites(file); }), Outcome(Failure::invalidRecord));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM records"), rows);
    write(file, archiveOf({ftpSite("One")}));
    EXPECT_EQ(first.importSites(file), 1u);
}

TEST_F(SiteArchive, AFailedExportKeepsTheEarlierFile) {
    first.save(sftpSite());
    write(file, "earlier");

    // A write the file system refuses part-way (here: the file-size limit).
    std::signal(SIGXFSZ, SIG_IGN);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with the signal
    // ignored the write fails with an error instead.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // 100 bytes is less than an archive of one site needs. The hard limit stays as it was, so the
    // soft one can be raised again below.
    const rlimit small{100, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(first.exportSites(file), std::system_error);
    // The limit holds for the whole process and would also stop the database writes of plantSites
    // and of later tests.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(contentsOf(file), "earlier");

    // An archive over 10 MiB is refused before anything is written.
    std::string deep;
    // Each starting folder is 200 × 1,001 = 200,200 bytes, so 60 sites give about 12 million,
    // above the 10,485,760 allowed.
    for (int i = 0; i < 200; ++i)
        deep += "/" + std::string(1'000, 'd');
    plantSites(second, 60, deep);
    const std::string large = otherFolder.path() + "/Large.json";
    write(large, "earlier");
    EXPECT_EQ(outcomeOf([&] { second.exportSites(large); }), Outcome(Failure::invalidRecord));
    EXPECT_EQ(contentsOf(large), "earlier");

    // The failed write left no partial file beside the archive; "first" is the store's own folder.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"Sites.json", "first"}));
}

} // namespace
} // namespace tervalane
