/*
 * Pins the JSON text in which remote edits, local locations and local operations are stored, along
 * with the sentences that management failures show. Two literal records carry most of the work: a
 * minimal one that a new copy must encode to, and a full one that the refusal table alters in one
 * way per row. Altered records are decoded and must either throw or encode to an expected text.
 * Because whole strings are compared, key order and spacing count as much as values do. Tests that
 * need a store make their own in a temporary folder, so none relies on another having run.
 */
#include "RecordTesting.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "testing/TemporaryFolder.h"

#include <functional>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Json = nlohmann::ordered_json;
using testing::newCopy;

// The exact text newCopy() must encode to, with its keys in the encoder's order. Optionals that
// hold nothing leave no key at all, while uploadReplacement is written although it is false,
// because newCopy() sets it.
const std::string newCopyForm =
    R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","endpoint":{"mode":"SFTP",)"
    R"("host":"files.example.com","port":22,"username":"ada",)"
    R"("pin":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},"parent":["srv","www"],)"
    R"("original":{"name":"report.txt","kind":"file","size":42,"modified":"20240101120000"},)"
    R"("uploadReplacement":false,"finished":false,"detail":"Working copy ready"})";

// Every optional key present: a publication under way on a copy that was
// published before, in the middle of a discard, with a kept discarded copy.
const std::string fullForm =
    R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","endpoint":{"mode":"SFTP",)"
    R"("host":"files.example.com","port":22,"username":"ada",)"
    R"("pin":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","filenameEncoding":"UTF-8"},)"
    R"("parent":["srv","www"],)"
    R"("original":{"name":"report.txt","kind":"file","size":42,"modified":"20240101120000"},)"
    R"("draft":"Tervalane Edit-11111111-2222-4333-8444-555555555555",)"
    R"("backup":"report (2).txt",)"
    R"("stage":{"parent":["srv","www"],)"
    R"("stage":".tervalane-upload-aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee",)"
    R"("target":"Tervalane Edit-11111111-2222-4333-8444-555555555555","unique":"801.5a"},)"
    R"("publishing":true,"targetName":"report.txt","uploadReplacement":false,)"
    R"("publicationSource":{"id":"11111111-2222-4333-8444-555555555555","size":7,)"
    R"("sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},)"
    R"("publishedRevisions":[{"snapshot":{"id":"66666666-7777-4888-8999-AAAAAAAAAAAA",)"
    R"("size":0,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},)"
    R"("target":{"name":"report.txt","kind":"file","size":0,"wireName":"cmVwb3J0LnR4dA==",)"
    R"("legacyModifiedDate":725846400.25,"legacyModifiedHasTime":true},)"
    R"("backup":"report (3).txt","localSnapshotRemoved":true}],)"
    R"("retainedBackupNames":["report (4).txt"],)"
    R"("localOperation":{"id":"BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF","kind":"discard",)"
    R"("root":{"device":-2,"inode":18446744073709551615,"changed":1700000000,"nanos":5},)"
    R"("files":[{"location":{"working":{}},)"
    R"("identity":{"device":64769,"inode":12,"changed":1700000001,"nanos":999999999},)"
    R"("size":7,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},)"
    R"({"location":{"cleaning":{"_0":"BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF",)"
    R"("_1":"66666666-7777-4888-8999-AAAAAAAAAAAA"}},)"
    R"("identity":{"device":64769,"inode":13,"changed":1700000002,"nanos":0},)"
    R"("size":0,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}],)"
    R"("removalAuthorized":["66666666-7777-4888-8999-AAAAAAAAAAAA"],)"
    R"("trashReceipt":"/home/ada/.local/share/Trash/files/0F1E2D3C"},)"
    R"("discardedCopies":[{"id":"CCCCCCCC-DDDD-4EEE-8FFF-000000000000",)"
    R"("proof":{"location":{"discarded":{"_0":"CCCCCCCC-DDDD-4EEE-8FFF-000000000000"}},)"
    R"("identity":{"device":64769,"inode":14,"changed":1700000003,"nanos":1},)"
    R"("size":3,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}],)"
    R"("finished":false,"detail":"Preparing report.txt"})";

// Parses with the same ordered JSON type that the expected texts use. A parsing or decoding
// exception is not caught here, so it fails the calling test.
RemoteEdit decoded(const std::string& form) {
    return Json::parse(form).get<RemoteEdit>();
}

// Both forms carry the same id, so the second save replaces the first under one key, and the bytes
// read back must be those of the later record.
TEST(RemoteEditRecord, StoredFormsAreExactAndRoundTripByteForByteThroughTheStore) {
    EXPECT_EQ(newCopy().storedForm(), newCopyForm);

    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    for (const std::string& form : {newCopyForm, fullForm}) {
        const RemoteEdit edit = decoded(form);
        edit.save(store);
        const std::optional<Bytes> stored = store.record("edit", edit.id().text());
        // Stops the test here when nothing was stored, since the lines below dereference the
        // optional.
        ASSERT_TRUE(stored);
        EXPECT_EQ(textView(*stored), form);
        // By now the record has been decoded and encoded twice, the second time from the store's
        // own bytes, and it must still match the literal to the byte.
        EXPECT_EQ(decoded(std::string(textView(*stored))).storedForm(), form);
    }
}

// save() picks the record kind from the flag: true files the record under "upload-replacement",
// false or no value under "edit". Three records are saved, so two ids must show up as edits and
// one as a replacement.
TEST(RemoteEditRecord, TheKindFollowsUploadReplacement) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    const Uuid replacementID = *Uuid::parse("1F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    const Uuid olderID = *Uuid::parse("2F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

    RemoteEdit replacement = newCopy("report.txt", replacementID);
    replacement.uploadReplacement = true;
    replacement.save(store);
    // A record of an older form, without the flag, is an edit.
    RemoteEdit older = newCopy("report.txt", olderID);
    // Empties the flag that newCopy() set to false; no value and false are different stored states
    // but lead to the same kind.
    older.uploadReplacement.reset();
    older.save(store);
    newCopy().save(store);

    std::vector<std::string> edits;
    for (const StoredRecord& record : store.records("edit"))
        edits.push_back(record.id);
    // The ids are expected in the order 0F1E..., 2F1E..., although the older record was saved
    // first. The comparison therefore relies on the order in which records() lists, not on the
    // order of saving.
    EXPECT_EQ(edits, (std::vector<std::string>{testing::editID.text(), olderID.text()}));
    ASSERT_EQ(store.records("upload-replacement").size(), 1u);
    EXPECT_EQ(store.records("upload-replacement")[0].id, replacementID.text());
}

// A refused save must not touch what is stored: the small record saved first under the same id has
// to survive byte for byte.
TEST(RemoteEditRecord, ARecordTooLargeForTheStoreLeavesTheSavedOne) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    newCopy().save(store);
    RemoteEdit grown = newCopy();
    // This text alone is 1 << 20 = 1,048,576 bytes, and the other keys make the encoded record
    // longer still.
    grown.detail = std::string(1 << 20, 'x');
    try {
        grown.save(store);
        // Reached only when save() returns normally; without it a store that accepts the record
        // would get through the try block unnoticed.
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.kind(), StoreFailure::Case::invalidRecord);
    }
    // The left side is an optional, so a record that has vanished fails here just as a changed one
    // does.
    EXPECT_EQ(store.record("edit", testing::editID.text()), bytesOf(newCopyForm));
}

// Alters the full record in one way per row and decodes the result. Rows without a reads function
// must be refused; the others must encode to the full form with reads applied to it.
TEST(RemoteEditRecord, RefusalsAndReadings) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        // What the record stores afterwards, as a change of the full form;
        // none when the record is refused.
        std::function<void(Json&)> reads;
        // The exact exception text, compared only where a row gives one. With null, a refusal by
        // any std::exception is enough.
        const char* message = nullptr;
    };
    // For changes that must leave no trace, such as an added unknown key: the expected text is
    // then the full form itself.
    const auto same = [](Json&) {
    };
    // The reference return type has to be spelled out. Without it the lambda would return a copy,
    // and the rows would change that copy instead of the record.
    const auto operation = [](Json& json) -> Json& {
        return json["localOperation"];
    };
    // The first file's location is {"working":{}}. Adding "original" to it gives two known case
    // keys, which is refused, whereas adding "archived" leaves one known key and is accepted.
    const auto firstLocation = [](Json& json) -> Json& {
        return json["localOperation"]["files"][0]["location"];
    };
    const Case cases[] = {
        {"no finished", [](Json& json) { json.erase("finished"); }, nullptr},
        {"no detail", [](Json& json) { json.erase("detail"); }, nullptr},
        {"null detail", [](Json& json) { json["detail"] = nullptr; }, nullptr},
        {"a mistyped optional", [](Json& json) { json["publishing"] = "yes"; }, nullptr},
        {"a revision without target",
         [](Json& json) { json["publishedRevisions"][0].erase("target"); }, nullptr},
        {"kind Discard", [&](Json& json) { operation(json)["kind"] = "Discard"; }, nullptr},
        {"an operation without removalAuthorized",
         [&](Json& json) { operation(json).erase("removalAuthorized"); }, nullptr},
        {"a removal that is no UUID",
         [&](Json& json) { operation(json)["removalAuthorized"][0] = "66666666"; }, nullptr},
        {"a location with two case keys",
         [&](Json& json) { firstLocation(json)["original"] = Json::object(); }, nullptr,
         "Invalid number of keys found, expected one."},
        {"a location without a case key",
         [&](Json& json) {
             // Replaces the whole location, so its "working" key is gone. The unknown key does not
             // count as a case, which leaves zero known keys and gives the same message as two.
             firstLocation(json) = Json{{"archived", Json::object()}};
         },
         nullptr, "Invalid number of keys found, expected one."},
        {"a cleaning location without its second id",
         [&](Json& json) {
             // The second file holds the cleaning location, which needs both ids; "_0" alone does
             // not make a location.
             json["localOperation"]["files"][1]["location"]["cleaning"].erase("_1");
         },
         nullptr},
        {"a location beside an unknown key",
         [&](Json& json) { firstLocation(json)["archived"] = Json::object(); }, same},
        {"an operation without trashReceipt",
         [&](Json& json) { operation(json).erase("trashReceipt"); },
         [&](Json& json) {
             // The receipt is optional: a record without it is read and written back without it.
             // That sets it apart from removalAuthorized, whose absence refuses the record even
             // though its list may be empty.
             operation(json).erase("trashReceipt");
         }},
        {"null optionals",
         [](Json& json) {
             // For these four keys null reads the same as an absent key, and since nothing is
             // written for an empty optional, the nulls are gone from the stored text. A null
             // detail, by contrast, is refused above.
             for (const char* key : {"draft", "stage", "publishedRevisions", "localOperation"})
                 json[key] = nullptr;
         },
         [](Json& json) {
             for (const char* key : {"draft", "stage", "publishedRevisions", "localOperation"})
                 json.erase(key);
         }},
        {"unknown keys", [](Json& json) { json["future"] = Json::array({1}); }, same},
        {"no uploadReplacement", [](Json& json) { json.erase("uploadReplacement"); },
         [](Json& json) {
             // The missing flag is not filled in as false. It stays missing when the record is
             // written again, so a record of the older form keeps its exact text.
             json.erase("uploadReplacement");
         }},
    };
    for (const Case& test : cases) {
        // Parsed afresh for each row, because the change works in place and would otherwise carry
        // over into the next row.
        Json changed = Json::parse(fullForm);
        test.change(changed);
        // A std::function made from nullptr tests as false, which is how the table marks a
        // refusal.
        if (!test.reads) {
            try {
                (void)changed.get<RemoteEdit>();
                ADD_FAILURE() << test.what << " was read";
            } catch (const std::exception& refusal) {
                if (test.message) {
                    EXPECT_STREQ(refusal.what(), test.message) << test.what;
                }
            }
            continue;
        }
        // Erasing a key from an ordered_json leaves the others in their order, so the dump can be
        // compared as text with the stored form.
        Json expected = Json::parse(fullForm);
        test.reads(expected);
        EXPECT_EQ(changed.get<RemoteEdit>().storedForm(), expected.dump()) << test.what;
    }
}

// Two records have the same saved state when all their values agree, whatever the order of their
// keys; a difference in one nested field is enough to tell them apart.
TEST(RemoteEditRecord, SavedStatesCompareValuesNotKeyOrder) {
    const RemoteEdit edit = decoded(fullForm);
    Json reordered = Json::object();
    const Json original = Json::parse(fullForm);
    // An ordered_json keeps keys in the order of insertion, so walking backwards gives the same
    // top-level members in reverse. Nested objects are copied whole and keep their own order.
    for (auto item = original.rbegin(); item != original.rend(); ++item)
        reordered[item.key()] = item.value();
    EXPECT_TRUE(decoded(reordered.dump()).hasSameSavedState(edit));

    RemoteEdit cleaned = edit;
    // The full form has true here, so the two records differ by one optional inside a revision.
    cleaned.publishedRevisions->front().localSnapshotRemoved.reset();
    EXPECT_FALSE(cleaned.hasSameSavedState(edit));
    RemoteEdit authorized = edit;
    // The full form authorizes one removal; an emptied list must count as a different state.
    authorized.localOperation->removalAuthorized.clear();
    EXPECT_FALSE(authorized.hasSameSavedState(edit));

    // A text that cannot be encoded makes no saved state, not even its own.
    RemoteEdit damaged = edit;
    // The byte 0xff occurs in no valid UTF-8, which JSON text has to be. The comparison answers
    // false instead of letting an exception out.
    damaged.detail = "\xff";
    EXPECT_FALSE(damaged.hasSameSavedState(damaged));
}

// While a copy is unfinished the answer is the original's name, even with targetName set. Once it
// is finished, the target of the last published revision comes first and targetName is used when
// there is no revision.
TEST(RemoteEditRecord, CurrentTargetName) {
    struct Case {
        const char* what;
        std::function<void(RemoteEdit&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"new", [](RemoteEdit&) {}, "report.txt"},
        {"finished with a target",
         [](RemoteEdit& edit) {
             edit.finished = true;
             edit.targetName = "final.txt";
         },
         "final.txt"},
        {"pending with a target", [](RemoteEdit& edit) { edit.targetName = "final.txt"; },
         "report.txt"},
        {"published",
         [](RemoteEdit& edit) {
             edit.finished = true;
             edit.targetName = "final.txt";
             // Three different names are in play here. The last revision wins, so the answer is
             // second.txt, neither first.txt nor the final.txt of targetName.
             edit.publishedRevisions = {{{}, RemoteEntry("first.txt", EntryKind::file), {}, {}},
                                        {{}, RemoteEntry("second.txt", EntryKind::file), {}, {}}};
         },
         "second.txt"},
        {"an empty revision list",
         [](RemoteEdit& edit) {
             edit.finished = true;
             edit.targetName = "final.txt";
             // Makes a list that is present but empty, which differs from having no list. It has
             // no last element to take, so the name must come from targetName.
             edit.publishedRevisions.emplace();
         },
         "final.txt"},
    };
    for (const Case& test : cases) {
        RemoteEdit edit = newCopy();
        test.change(edit);
        EXPECT_EQ(edit.currentTargetName(), test.expected) << test.what;
    }
}

// A location has a directory path and a JSON form: one case key whose object holds the ids as "_0"
// and "_1". Each row checks both and decodes the JSON back to an equal location.
TEST(LocalOperationJournal, LocationsAndProofs) {
    // The ids are given in lowercase, while the replacement and cleaning rows spell their paths in
    // uppercase, so these rows also pin the letter case that text() writes.
    const Uuid a = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
    const Uuid b = *Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
    using Location = RemoteEdit::LocalLocation;
    struct Case {
        Location location;
        std::string directory;
        std::string stored;
    };
    const Case cases[] = {
        {Location::original(), "Original", R"({"original":{}})"},
        {Location::working(), "Working", R"({"working":{}})"},
        {Location::snapshot(a), "Publications/" + a.text(),
         R"({"snapshot":{"_0":")" + a.text() + R"("}})"},
        {Location::discarded(a), "Discarded/" + a.text(),
         R"({"discarded":{"_0":")" + a.text() + R"("}})"},
        {Location::replacement(a),
         "LocalOperations/AAAAAAAA-0000-4000-8000-000000000001/Replacement",
         R"({"replacement":{"_0":")" + a.text() + R"("}})"},
        {Location::cleaning(a, b),
         "LocalOperations/AAAAAAAA-0000-4000-8000-000000000001/Snapshots/"
         "BBBBBBBB-0000-4000-8000-000000000002",
         R"({"cleaning":{"_0":")" + a.text() + R"(","_1":")" + b.text() + R"("}})"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.location.directory(), test.directory);
        EXPECT_EQ(Json(test.location).dump(), test.stored);
        EXPECT_EQ(Json::parse(test.stored).get<Location>(), test.location) << test.stored;
    }
    // The id is the same in both; the case alone must make them differ.
    EXPECT_NE(Location::snapshot(a), Location::discarded(a));
    // Here the case and the first id agree, so only the second id can tell them apart.
    EXPECT_NE(Location::cleaning(a, b), Location::cleaning(a, a));

    const RemoteEdit::LocalFileProof proof{Location::working(), {1, 2, 3, 4}, 5, "ab"};
    RemoteEdit::LocalFileProof touched = proof;
    // The nanoseconds go from 4 to 5 while inode, size and digest stay the same, and that alone
    // must make the proofs unequal.
    touched.identity.nanos = 5;
    EXPECT_EQ(proof, RemoteEdit::LocalFileProof(proof));
    EXPECT_NE(proof, touched);

    // Shows how emptiness is stored: both empty lists are written as [], but the absent trash
    // receipt leaves no key. The numbers 1 to 4 show which part of the root each position fills.
    RemoteEdit::LocalOperation recorded{
        b, RemoteEdit::LocalOperation::Kind::cleanPublications, {1, 2, 3, 4}, {}, {}, std::nullopt};
    EXPECT_EQ(Json(recorded).dump(),
              R"({"id":"BBBBBBBB-0000-4000-8000-000000000002","kind":"cleanPublications",)"
              R"("root":{"device":1,"inode":2,"changed":3,"nanos":4},"files":[],)"
              R"("removalAuthorized":[]})");
}

// An unavailable failure shows the given text unchanged; the others put their path or name into a
// fixed message. The whole message is compared, typographic quotes included.
TEST(LocalOperationJournal, FailureTexts) {
    using Failure = RemoteEditManagementFailure;
    EXPECT_EQ(
        Failure::unavailable("There are no eligible older local published versions.").description(),
        "There are no eligible older local published versions.");
    EXPECT_EQ(Failure::retained("/data/Edits/X").description(),
              "The local operation could not be fully recorded. Files were kept at "
              "“/data/Edits/X”. Use Finish Local Recovery; review any changed or missing files "
              "before trying again.");
    EXPECT_EQ(Failure::trashNeedsReview("X").description(),
              "Tervalane cannot verify the final location of “X”. Its saved entry is kept. Look "
              "for this folder in the computer’s Trash and restore it before trying Finish Local "
              "Recovery again. No additional copy will be moved automatically.");
    // Equality needs both kind and text to agree: "a" under two kinds differs, and so do "a" and
    // "b" under one kind.
    EXPECT_EQ(Failure::retained("a"), Failure::retained("a"));
    EXPECT_NE(Failure::retained("a"), Failure::exportedNeedsReview("a"));
    EXPECT_NE(Failure::unavailable("a"), Failure::unavailable("b"));
    EXPECT_EQ(Failure(Failure::Case::recoveryRequired), Failure(Failure::Case::recoveryRequired));
}

} // namespace
} // namespace tervalane
