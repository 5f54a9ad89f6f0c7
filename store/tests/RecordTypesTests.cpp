/*
 * Checks the stored forms of transfers and uploads: their text ids, their JSON and the rules for
 * matching them with something live. The JSON tests start from a small valid record, fill in its
 * optional fields, send it through text and back, then change a valid document so that decoding
 * must fail. The matching tests hold a stored endpoint or site against connections, and a stored
 * description of a file against what the file system reports. Helpers from the testing namespace
 * build the records, sites and connections, so expected texts such as files.example.com come from
 * there.
 */
#include "QueueTesting.h"
#include "StoreTesting.h"
#include "platform/JsonCoding.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/TransferQueueRecords.h"
#include "store/UploadQueueRecord.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

using testing::failureOf;
using Json = nlohmann::ordered_json;
using testing::with;
// Contains hex letters as well as digits, so its upper-case and lower-case spellings differ and
// the tests can tell them apart.
const Uuid sample = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

TEST(TransferQueueID, OnlyTheExactTextFormIsAnID) {
    // The text is a prefix, the direction and the UUID in upper case, joined by colons. Reading
    // that text back must give an equal id.
    TransferQueueID id{TransferQueueID::Direction::upload, sample};
    EXPECT_EQ(id.rawValue(), "tervalane-transfer:upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    EXPECT_EQ(TransferQueueID::fromRawValue(id.rawValue()), id);
    EXPECT_EQ(TransferQueueID::fromRawValue(
                  "tervalane-transfer:download:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9")
                  ->direction,
              TransferQueueID::Direction::download);
    // Near misses of the accepted form: a UUID in lower case or in braces, a direction in the
    // wrong case or unknown, a trailing colon, no UUID, a prefix in the wrong case, and no text.
    // Being this strict means one id has one spelling, so stored texts can be compared directly.
    for (const char* text : {
             "tervalane-transfer:upload:0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",
             "tervalane-transfer:upload:{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}",
             "tervalane-transfer:Upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
             "tervalane-transfer:edit:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
             "tervalane-transfer:upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9:",
             "tervalane-transfer:upload",
             "Tervalane-transfer:upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
             "",
         })
        EXPECT_EQ(TransferQueueID::fromRawValue(text), std::nullopt) << text;

    // Stored numbers and words outside the known set give no value instead of a nearest match, so
    // 2 does not become high and "Running" is not read without regard to case.
    EXPECT_EQ(priorityFromStored(-1), TransferQueuePriority::low);
    EXPECT_EQ(priorityFromStored(1), TransferQueuePriority::high);
    EXPECT_EQ(priorityFromStored(2), std::nullopt);
    EXPECT_EQ(intentFromText("cancelled"), TransferQueueIntent::cancelled);
    EXPECT_EQ(intentFromText("Running"), std::nullopt);
    EXPECT_EQ(recordKind::uploadItems(sample), "upload-items.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
}

// Whether decoding json as Value fails with the decoder's error.
template <class Value> bool refused(const Json& json) {
    // Decoding can fail in the project's own decoder or inside the JSON library, and both count as
    // a refusal. An exception of another type leaves this function and fails the calling test.
    try {
        (void)json.get<Value>();
    } catch (const json::DecodingError&) {
        return true;
    } catch (const nlohmann::json::exception&) {
        return true;
    }
    return false;
}

TEST(TransferQueueEntry, RoundTripsAndRefusesWhatItCannotRead) {
    // A default entry has its optional fields empty but already carries a revision of its own,
    // which is why two default entries differ in it.
    TransferQueueEntry entry;
    entry.key = {TransferQueueID::Direction::download, sample};
    EXPECT_EQ(entry.binding, std::nullopt);
    EXPECT_EQ(entry.completedAt, std::nullopt);
    EXPECT_EQ(entry.issue, std::nullopt);
    EXPECT_NE(entry.revision, TransferQueueEntry().revision);

    // Empty optional fields are left out, not written as null. Of the eight fields used here,
    // binding, completedAt and issue are absent, which leaves key, revision, order, priority and
    // desired.
    const Json minimal = entry;
    EXPECT_EQ(minimal.size(), 5u) << minimal.dump();
    EXPECT_EQ(minimal.get<TransferQueueEntry>(), entry);

    entry.order = 7;
    entry.priority = TransferQueuePriority::low;
    entry.desired = TransferQueueIntent::cancelled;
    entry.binding = QueueResumeBinding{testing::ftpSite(sample), true};
    // 12.5 has an exact binary form, so the stored number can be compared for equality without a
    // tolerance.
    entry.completedAt = Date::fromSecondsSinceReferenceDate(12.5);
    entry.issue = "Waiting for the server.";
    const Json full = entry;
    EXPECT_EQ(full["completedAt"], 12.5);
    EXPECT_EQ(full["priority"], -1);
    EXPECT_EQ(full["binding"]["site"]["host"], "files.example.com");
    // Going through dump and parse checks the text that would be stored, not just the JSON object
    // in memory.
    EXPECT_EQ(Json::parse(full.dump()).get<TransferQueueEntry>(), entry);
    // A key the decoder does not know is ignored, so an entry with extra keys still reads as the
    // same entry.
    EXPECT_EQ(with(full, {{"later", 1}}).get<TransferQueueEntry>(), entry);

    // Each document is the valid minimal one with a single key replaced, so that key alone
    // explains the refusal. A binding that is present but lacks its site is refused too, not
    // treated as absent.
    for (const Json& bad : {
             with(minimal, {{"revision", nullptr}}),
             with(minimal, {{"revision", "not a uuid"}}),
             with(minimal, {{"priority", 2}}),
             with(minimal, {{"priority", 0.5}}),
             with(minimal, {{"order", "1"}}),
             with(minimal, {{"desired", "Running"}}),
             with(minimal, {{"key", "tervalane-transfer:download:" + std::string("0f1e2d3c-4b5a-"
                                                                                 "4978-8695-"
                                                                                 "a4b3c2d1e0f9")}}),
             with(minimal, {{"binding", {{"activeFTP", true}}}}),
             with(minimal, {{"completedAt", "yesterday"}}),
         })
        EXPECT_TRUE(refused<TransferQueueEntry>(bad)) << bad.dump();

    const TransferQueueControl control{41, true};
    // The whole text is compared, so the order of the two keys is checked along with their values.
    EXPECT_EQ(Json(control).dump(), R"({"nextOrder":41,"manuallyPaused":true})");
    EXPECT_EQ(Json(control).get<TransferQueueControl>(), control);
    // Both keys are required: without manuallyPaused the control is refused and no default is
    // assumed.
    EXPECT_TRUE(refused<TransferQueueControl>(Json{{"nextOrder", 1}}));
}

TEST(TransferRecord, RoundTripsWithAbsentFieldsLeftOut) {
    TransferRecord record = testing::downloadRecord(sample, TransferRecord::State::queued);
    const Json minimal = record;
    for (const char* key : {"serverTime", "stage", "stageGeneration", "commitPending", "localName",
                            "nameConflict", "replacement", "retainedBackupPaths"})
        EXPECT_FALSE(minimal.contains(key)) << key;
    // The second raw string needs its own delimiter x, because the text contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early. The expected text
    // has no pin, as the endpoint has none.
    EXPECT_EQ(minimal["endpoint"].dump(),
              R"({"mode":"FTP","host":"files.example.com","port":21,"username":"ada",)"
              R"x("filenameEncoding":"Automatic (UTF-8)"})x");
    // Fields missing from the JSON decode as empty optionals, which the code reads as false here.
    // Encoding the result again must add none of them.
    const auto decoded = minimal.get<TransferRecord>();
    EXPECT_EQ(decoded.commitPending.value_or(false), false);
    EXPECT_EQ(decoded.nameConflict.value_or(false), false);
    EXPECT_EQ(Json(decoded), minimal);

    record.serverTime = 1'700'000'000;
    // Extremes chosen for the number types: the device is signed and the inode uses all 64
    // unsigned bits. A detour through a double or a signed integer would change the inode.
    record.stage = TransferRecord::Stage{-5, UINT64_MAX};
    record.stageGeneration = Uuid::random();
    record.commitPending = true;
    record.localName = "report 2.pdf";
    record.nameConflict = false;
    record.replacement = TransferRecord::Replacement{3, 4, 5, 6, 7, "report (old).pdf"};
    record.retainedBackupPaths = std::vector<std::string>{"/home/ada/report (old).pdf"};
    record.endpoint.pin = "pin";
    // The fixture's endpoint has an encoding, so taking it away checks that its absence survives
    // the round trip as well.
    record.endpoint.filenameEncoding.reset();
    // An empty detail is a valid value, unlike the null detail refused further down.
    record.detail = "";
    const Json full = record;
    const auto back = Json::parse(full.dump()).get<TransferRecord>();
    EXPECT_EQ(Json(back), full);
    EXPECT_EQ(back.stage, record.stage);
    EXPECT_EQ(back.replacement, record.replacement);
    // A local name set on the record decides the effective name.
    EXPECT_EQ(back.effectiveLocalName(), "report 2.pdf");

    // Taken out so that one key inside the endpoint can be changed while the rest of it stays
    // valid.
    Json endpoint = minimal["endpoint"];
    // In the parent row the inner braces make the array ["pub", 1], so the list has the right
    // shape but one element is not text. The stage rows cover a missing inode and a negative one,
    // which the unsigned field cannot hold.
    for (const Json& bad : {
             with(minimal, {{"detail", nullptr}}),
             with(minimal, {{"state", "finished"}}),
             with(minimal, {{"created", nullptr}}),
             with(minimal, {{"parent", {"pub", 1}}}),
             with(minimal, {{"file", {{"name", "x"}}}}),
             with(minimal, {{"destination", nullptr}}),
             with(minimal, {{"endpoint", with(endpoint, {{"mode", "SCP"}})}}),
             with(minimal, {{"endpoint", with(endpoint, {{"filenameEncoding", "UTF-16"}})}}),
             with(minimal, {{"endpoint", with(endpoint, {{"port", nullptr}})}}),
             with(minimal, {{"stage", {{"device", 1}}}}),
             with(minimal, {{"stage", {{"device", 1}, {"inode", -1}}}}),
             with(full, {{"replacement", with(full["replacement"], {{"backup", nullptr}})}}),
             with(minimal, {{"commitPending", "yes"}}),
         })
        EXPECT_TRUE(refused<TransferRecord>(bad)) << bad.dump();
}

TEST(TransferRecord, StageNameIsLowerCaseAndPrefersTheGeneration) {
    TransferRecord record = testing::downloadRecord(sample, TransferRecord::State::queued);
    // Without a generation the name is built from the record's own id.
    EXPECT_EQ(record.stageName(), ".tervalane-partial-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    // Once set, the generation takes the place of the id. It is parsed from upper case, yet the
    // name is in lower case.
    record.stageGeneration = Uuid::parse("ABCDEF00-0000-4000-8000-00000000000A");
    EXPECT_EQ(record.stageName(), ".tervalane-partial-abcdef00-0000-4000-8000-00000000000a");
}

TEST(TransferRecord, EndpointAndBindingMatchOnlyTheirConnection) {
    using testing::ftpConnection;
    // The endpoint comes from a connection and the binding from a saved site. Both fixtures
    // describe the same server, so one table of cases can serve both.
    const TransferRecord::Endpoint endpoint(ftpConnection());
    const QueueResumeBinding binding{testing::ftpSite(sample), false};
    // One connection to try, the label printed on failure, and the answer expected from endpoint
    // and binding alike.
    struct Case_ {
        const char* what;
        Connection connection;
        bool matches;
    };
    // Host names compare without regard to letter case, user names exactly. UTF-8 does not match
    // automatic, although the automatic setting is itself labelled with UTF-8 in the JSON.
    const Case_ cases[] = {
        {"the same", ftpConnection(), true},
        {"host in other case", ftpConnection("FILES.Example.COM"), true},
        {"another host", ftpConnection("example.com"), false},
        {"user name in other case", ftpConnection("files.example.com", "Ada"), false},
        {"UTF-8 against automatic",
         ftpConnection("files.example.com", "ada", FTPFilenameEncoding::utf8), false},
        {"another port",
         Connection(TransferProtocol::ftp, "files.example.com", 2121, "ada", "x", true,
                    std::nullopt, false, FTPFilenameEncoding::automatic),
         false},
        {"another protocol",
         Connection(TransferProtocol::explicitFTPS, "files.example.com", 21, "ada", "x", false,
                    std::nullopt, false, FTPFilenameEncoding::automatic),
         false},
    };
    for (const Case_& test : cases) {
        EXPECT_EQ(endpoint.matches(test.connection), test.matches) << test.what;
        EXPECT_EQ(binding.matches(test.connection), test.matches) << test.what;
    }

    // An endpoint or site without an encoding counts as automatic.
    TransferRecord::Endpoint withoutEncoding = endpoint;
    withoutEncoding.filenameEncoding.reset();
    EXPECT_TRUE(withoutEncoding.matches(ftpConnection()));
    EXPECT_FALSE(withoutEncoding.matches(
        ftpConnection("files.example.com", "ada", FTPFilenameEncoding::utf8)));

    // A pin never matches a connection without SSH credentials.
    TransferRecord::Endpoint pinned = endpoint;
    pinned.pin = "AAAA";
    // The site keeps under sshFingerprint what the endpoint keeps under pin, so both are set to
    // check the same rule on each side.
    QueueResumeBinding pinnedSite = binding;
    pinnedSite.site.sshFingerprint = "AAAA";
    EXPECT_FALSE(pinned.matches(ftpConnection()));
    EXPECT_FALSE(pinnedSite.matches(ftpConnection()));

    // Only the binding compares the active-FTP switch.
    const Connection active =
        ftpConnection("files.example.com", "ada", FTPFilenameEncoding::automatic, true);
    EXPECT_TRUE(endpoint.matches(active));
    EXPECT_FALSE(binding.matches(active));
}

TEST(TransferRecord, ReplacementMatchesOnlyTheApprovedFile) {
    testing::TemporaryFolder folder;
    const std::string path = folder.file("report.pdf");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    // UTIME_OMIT leaves the access time alone, while the modification time gets a known value down
    // to the nanosecond. It is set after the write, which would otherwise replace it with the
    // current time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    // lstat describes the name itself, so a symbolic link would not be followed. The check is an
    // EXPECT because an ASSERT cannot return from a lambda that yields a value.
    auto status = [&](const std::string& at) {
        struct stat result {};
        EXPECT_EQ(::lstat(at.c_str(), &result), 0);
        return result;
    };
    const struct stat approved = status(path);
    // Device, inode, size, seconds and nanoseconds identify the approved file. The device needs
    // the cast because brace initialization does not allow narrowing to the signed field.
    const TransferRecord::Replacement replacement{static_cast<std::int64_t>(approved.st_dev),
                                                  approved.st_ino,
                                                  5,
                                                  1'700'000'000,
                                                  123'456'789,
                                                  "report (old).pdf"};
    EXPECT_TRUE(replacement.matches(approved));

    // Each recorded field taken away from the file's own.
    using Replacement = TransferRecord::Replacement;
    // Each function raises one field on a fresh copy, so five separate refusals show that each of
    // the five is compared.
    for (auto change : std::initializer_list<void (*)(Replacement&)>{
             [](Replacement& r) { ++r.device; }, [](Replacement& r) { ++r.inode; },
             [](Replacement& r) { ++r.size; }, [](Replacement& r) { ++r.seconds; },
             [](Replacement& r) {
                 ++r.nanos;
             }}) {
        Replacement changed = replacement;
        change(changed);
        EXPECT_FALSE(changed.matches(approved));
    }
    Replacement otherBackup = replacement;
    // The backup name says where the old file goes and is no part of its identity, so changing it
    // does not affect the match.
    otherBackup.backup = "elsewhere";
    EXPECT_TRUE(otherBackup.matches(approved));

    // The file itself changed: one nanosecond later, then one byte longer.
    const timespec later[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'790}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_FALSE(replacement.matches(status(path)));
    // Growing the file from 5 to 6 bytes also updates its modification time. The recorded time is
    // put back afterwards, so that only the size can cause the refusal.
    ASSERT_EQ(::truncate(path.c_str(), 6), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_FALSE(replacement.matches(status(path)));

    // Something else at the name: a folder with the recorded identity fields.
    const struct stat directory = status(folder.path());
    // All five numbers are copied from the folder itself, so the refusal can come only from its
    // type not being a regular file.
    const Replacement ofFolder{static_cast<std::int64_t>(directory.st_dev),
                               directory.st_ino,
                               directory.st_size,
                               directory.st_mtim.tv_sec,
                               directory.st_mtim.tv_nsec,
                               "x"};
    EXPECT_FALSE(ofFolder.matches(directory));
}

TEST(UploadQueueRecord, KeepsTheKeysTheQueueDoesNotKnowAndNumbersItems) {
    const Json stored = testing::uploadBatch(sample, "Needs Review");
    auto batch = stored.get<UploadQueueRecord>();
    EXPECT_EQ(batch.id, sample);
    EXPECT_EQ(batch.state, "Needs Review");
    EXPECT_EQ(batch.details, "Ready to upload");
    // An ASSERT, because the next check reads through the optional plan.
    ASSERT_TRUE(batch.plan);
    EXPECT_EQ(batch.plan->endpoint.host, "files.example.com");
    EXPECT_EQ(batch.recovery, std::nullopt);

    // Only the state changes. What is written back must equal the stored document in everything
    // else, including keys that have no field in the record.
    batch.state = "Queued";
    const Json rewritten = batch;
    // Compared without key order, which carries no meaning.
    EXPECT_EQ(nlohmann::json::parse(rewritten.dump()),
              nlohmann::json::parse(with(stored, {{"state", "Queued"}}).dump()));

    // Plan and recovery may be missing, as recovery is above, but one that is present and
    // incomplete is refused instead of being read as missing.
    for (const Json& bad : {
             with(stored, {{"id", "batch"}}),
             with(stored, {{"details", nullptr}}),
             with(stored, {{"plan", {{"keepBoth", true}}}}),
             with(stored, {{"recovery", {{"endpoint", 1}}}}),
         })
        EXPECT_TRUE(refused<UploadQueueRecord>(bad)) << bad.dump();

    // Ids are padded to eight digits, so sorting them as text also sorts them by number.
    // 99,999,999 is the last that fits; the next would need a ninth digit and break that order, so
    // it throws.
    EXPECT_EQ(recordKind::uploadItemID(0), "00000000");
    EXPECT_EQ(recordKind::uploadItemID(42), "00000042");
    EXPECT_EQ(recordKind::uploadItemID(99'999'999), "99999999");
    EXPECT_THROW(recordKind::uploadItemID(100'000'000), std::out_of_range);
}

} // namespace
} // namespace tervalane
