/*
 * Checks which attempts to take a publication or preparation lease collide, and when a key becomes
 * free again. A test holds a lease in a local object and then tries to construct another; a
 * refusal arrives as an exception from the constructor, which busy and preparing turn into a bool.
 * A key stays taken while its holder lives, or until release is called, so the scopes in these
 * tests decide the outcome and must be kept when the code is rearranged.
 */
#include "RecordTesting.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPreparationLease.h"
#include "remote-edit/RemoteEditPublicationFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "transport/Connection.h"
#include "transport/tests/ErrorMatchers.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace tervalane {
namespace {

using Publication = RemoteEditPublicationLease;
using Preparation = RemoteEditPreparationLease;

const std::string database = "/data/Tervalane/Workspace.sqlite";
const std::string otherDatabase = "/data/Other/Workspace.sqlite";

// The defaults give one base connection, so a table row can change a single part of it and leave
// the rest equal.
Connection ftp(const std::string& host = "files.example.com", const std::string& user = "ada",
               std::int64_t port = 21,
               FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) {
    return Connection(TransferProtocol::ftp, host, port, user, "secret", true, std::nullopt, false,
                      encoding);
}

// The pin is one chosen character, 42 times A and a closing =, 44 characters in all, the length of
// 32 bytes in base64. Two pins differ only in their first character.
Connection sftp(char pin) {
    return Connection(TransferProtocol::sftp, "files.example.com", 22, "ada", "secret", false,
                      SSHCredentials(pin + std::string(42, 'A') + "="), false,
                      FTPFilenameEncoding::automatic);
}

RemoteEntry entry(const std::string& name, std::optional<Bytes> wireName = std::nullopt) {
    RemoteEntry file(name, EntryKind::file, 5);
    file.wireName = std::move(wireName);
    return file;
}

const RemotePath folder = RemotePath::absolute("/srv/www");

// False covers both no exception and a publication failure of another kind; an exception of
// another type passes through and fails the test.
bool busy(const std::function<void()>& action) {
    try {
        action();
    } catch (const RemoteEditPublicationFailure& failure) {
        return failure.kind() == RemoteEditPublicationFailure::Case::busy;
    }
    return false;
}

bool preparing(const std::function<void()>& action) {
    try {
        action();
    } catch (const RemoteEditOpenFailure& failure) {
        return failure.kind() == RemoteEditOpenFailure::Case::preparing;
    }
    return false;
}

TEST(RemoteEditLeases, OfSixteenThreadsRacingForOneKeyExactlyOneWins) {
    const RemoteEdit edit = testing::newCopy();
    const Connection connection = ftp();
    for (const bool publication : {true, false}) {
        // A latch counts down only once, so each pass needs its own pair. The second keeps the
        // winner's lease alive until the other 15 attempts are over; without it a late thread
        // could take the key after its release and count as a second winner.
        std::latch start(16);
        std::latch attempted(16);
        std::atomic<int> winners = 0;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 16; ++thread)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                // Declared outside the try block, so that a lease taken there survives it and is
                // released only when the thread's function returns.
                std::unique_ptr<Publication> held;
                std::unique_ptr<Preparation> claimed;
                // An exception leaving a thread would end the program, and a loser must still
                // reach the second latch for the others to get past it.
                try {
                    if (publication)
                        held = std::make_unique<Publication>(database, edit);
                    else
                        claimed = std::make_unique<Preparation>(database, entry("report.txt"),
                                                                folder, connection);
                    ++winners;
                } catch (const std::exception&) {
                }
                // Every lease is held until all have tried.
                attempted.arrive_and_wait();
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(winners, 1) << (publication ? "publication" : "preparation");
    }
}

TEST(RemoteEditLeases, PublicationLeaseKeys) {
    const RemoteEdit edit = testing::newCopy();
    RemoteEdit replacement = edit;
    replacement.uploadReplacement = true;
    RemoteEdit older = edit;
    // An absent flag must share the key of the plain copy, while a true one gives another key, so
    // one id can be held in both roles at once.
    older.uploadReplacement.reset();
    struct Case {
        const char* what;
        std::string database;
        const RemoteEdit& record;
        bool conflicts;
    };
    const Case cases[] = {
        {"the same record", database, edit, true},
        {"its older form without the flag", database, older, true},
        {"the same id as an upload replacement", database, replacement, false},
        {"the same record in another workspace", otherDatabase, edit, false},
    };
    for (const Case& test : cases) {
        const Publication holder(database, edit);
        if (test.conflicts)
            EXPECT_TRUE(busy([&] { Publication(test.database, test.record); })) << test.what;
        else
            EXPECT_NO_THROW(Publication(test.database, test.record)) << test.what;
    }

    // Not re-entrant, and a refused attempt frees nothing.
    auto first = std::make_unique<Publication>(database, edit);
    // Asked twice because a refusal that wrongly freed the holder's key would show only at the
    // next attempt.
    EXPECT_TRUE(busy([&] { Publication(database, edit); }));
    EXPECT_TRUE(busy([&] { Publication(database, edit); }));
    first.reset();
    EXPECT_NO_THROW(Publication(database, edit));
}

TEST(RemoteEditLeases, PreparationClaims) {
    struct Case {
        const char* what;
        Connection holder;
        Connection other;
        RemoteEntry otherEntry;
        bool conflicts;
    };
    const Case cases[] = {
        {"the same file", ftp(), ftp(), entry("report.txt"), true},
        {"a host in other letter case", ftp(), ftp("FILES.example.COM"), entry("report.txt"), true},
        {"automatic against UTF-8", ftp(),
         ftp("files.example.com", "ada", 21, FTPFilenameEncoding::utf8), entry("report.txt"),
         false},
        {"another user", ftp(), ftp("files.example.com", "Ada"), entry("report.txt"), false},
        {"another port", ftp(), ftp("files.example.com", "ada", 2121), entry("report.txt"), false},
        {"another pin", sftp('A'), sftp('B'), entry("report.txt"), false},
        {"the same pin", sftp('A'), sftp('A'), entry("report.txt"), true},
        {"another name", ftp(), ftp(), entry("other.txt"), false},
        {"the same name from other bytes", ftp(), ftp(), entry("report.txt", bytesOf("REPORT")),
         false},
    };
    for (const Case& test : cases) {
        // The holder's claim is for report.txt in the first database in each row. The rival is a
        // temporary that is gone at the end of its statement, so it cannot disturb the check in
        // the other database below.
        const Preparation holder(database, entry("report.txt"), folder, test.holder);
        if (test.conflicts)
            EXPECT_TRUE(preparing([&] {
                Preparation(database, test.otherEntry, folder, test.other);
            })) << test.what;
        else
            EXPECT_NO_THROW(Preparation(database, test.otherEntry, folder, test.other))
                << test.what;
        EXPECT_NO_THROW(Preparation(otherDatabase, test.otherEntry, folder, test.other))
            << test.what;
    }
}

TEST(RemoteEditLeases, PreparationReleaseFreesOnlyItsOwnClaimOnce) {
    const Connection connection = ftp();
    Preparation first(database, entry("first.txt"), folder, connection);
    const Preparation second(database, entry("second.txt"), folder, connection);
    first.release();
    first.release();
    {
        // Taken again at once; the first lease's destruction must not free it.
        Preparation again(database, entry("first.txt"), folder, connection);
        EXPECT_TRUE(
            preparing([&] { Preparation(database, entry("second.txt"), folder, connection); }));
        { Preparation released(database, entry("third.txt"), folder, connection); }
        // third.txt was claimed and dropped within the inner scope, so destruction without a call
        // to release must free a claim.
        EXPECT_NO_THROW(Preparation(database, entry("third.txt"), folder, connection));
        EXPECT_TRUE(
            preparing([&] { Preparation(database, entry("first.txt"), folder, connection); }));
    }

    // An unusable name claims nothing.
    EXPECT_EQ(testing::thrownCase([&] { Preparation(database, entry(".."), folder, connection); }),
              TervalaneError::Case::unsafeName);
    // The claim named again ended with its block, so first.txt is free although the object first
    // still exists; the refused name before it left nothing behind.
    EXPECT_NO_THROW(Preparation(database, entry("first.txt"), folder, connection));
}

} // namespace
} // namespace tervalane
