/*
 * Tests opening and digesting a local file that has to stay the very same file throughout. Opening
 * refuses whatever is not a regular file with a single name and, if one is given, the expected
 * size; afterwards check() and digest() throw once the file or its path has changed. One test
 * makes its changes between the calls, another from a second thread while a digest is running,
 * timed by the process's own count of bytes read.
 */
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "testing/TemporaryFolder.h"
#include "transport/CancellationToken.h"
#include "transport/tests/ErrorMatchers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Case = TervalaneError::Case;

// The stream is a temporary, so the bytes are flushed and the file is closed when the statement
// ends. An existing file is emptied and rewritten in place, which keeps its inode.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// True only for the unavailableCopy kind. Another kind or a normal return gives false, and an
// exception of another type passes through and fails the test.
bool unavailable(const std::function<void()>& action) {
    try {
        action();
    } catch (const RemoteEditOpenFailure& failure) {
        return failure.kind() == RemoteEditOpenFailure::Case::unavailableCopy;
    }
    return false;
}

// Counts the bytes this process reads, positional reads included, leaving out
// the reads of the counter itself.
class ReadCounter {
public:
    ReadCounter() : start_(rchar()) {}
    std::uint64_t sinceStart() {
        // The counter's own earlier reads are in the total; this one is not yet.
        const std::uint64_t earlier = own_;
        // Suppose the first reading showed 1000 and itself read 100 bytes. After a digest of 5000
        // bytes the total is 6100, and 6100 - 1000 - 100 = 5000. own_ has to be copied beforehand,
        // because rchar() adds its new read to it.
        return rchar() - start_ - earlier;
    }

private:
    // Gives 0 when the counter cannot be opened or read, or when the text has no such line.
    std::uint64_t rchar() {
        char text[4096];
        const int io = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
        // One byte is held back for the terminator that strstr and strtoull need.
        const ssize_t got = io < 0 ? 0 : ::read(io, text, sizeof text - 1);
        if (io >= 0)
            ::close(io);
        if (got <= 0)
            return 0;
        text[got] = '\0';
        own_ += static_cast<std::uint64_t>(got);
        const char* found = std::strstr(text, "rchar: ");
        return found ? std::strtoull(found + 7, nullptr, 10) : 0;
    }

    // Must stay declared before start_. Members are initialized in this order, and the rchar()
    // call that sets start_ already adds to own_; declared the other way round, the 0 here would
    // wipe that first read out.
    std::uint64_t own_ = 0;
    std::uint64_t start_;
};

// The sizes are nothing at all, 65536 bytes and one byte more, so a last block of a single byte
// must be digested too.
TEST(RemoteEditFile, DigestsEveryByteAroundTheBlockSize) {
    testing::TemporaryFolder folder;
    struct Test {
        std::size_t size;
        const char* sha256;
    };
    const Test tests[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {65536, "bf718b6f653bebc184e1479f1935b8da974d701b893afcf49e701f3e2f9f9c5a"},
        {65537, "008ffc88d3c96a9f307524eb361e47c5222a887fc45fa0c1fb8d429c5c23b430"},
    };
    for (const Test& test : tests) {
        const std::string path = folder.file(std::to_string(test.size));
        write(path, std::string(test.size, 'a'));
        const RemoteEditFile file(path, static_cast<std::int64_t>(test.size));
        EXPECT_EQ(file.size(), static_cast<std::int64_t>(test.size));
        EXPECT_EQ(file.digest(*CancellationToken::make()), test.sha256) << test.size;
        // The descriptor's position is never moved, so the digest repeats.
        EXPECT_EQ(file.digest(*CancellationToken::make()), test.sha256) << test.size;
    }
}

TEST(RemoteEditFile, OpensOnlyARegularFileWithOneNameAndTheExpectedSize) {
    testing::TemporaryFolder folder;
    write(folder.file("file"), "12345");
    fs::create_symlink(folder.file("file"), folder.file("link"));
    fs::create_directory(folder.file("folder"));
    write(folder.file("linked"), "12345");
    fs::create_hard_link(folder.file("linked"), folder.file("second name"));

    EXPECT_EQ(RemoteEditFile(folder.file("file")).size(), 5);
    EXPECT_EQ(RemoteEditFile(folder.file("file"), 5).size(), 5);
    // Without a size any length is accepted; with one, 4 against the 5 bytes present is refused.
    // "linked" fails only because its inode has two names.
    for (const auto& [path, size] :
         std::vector<std::pair<std::string, std::optional<std::int64_t>>>{
             {folder.file("file"), 4},
             {folder.file("link"), std::nullopt},
             {folder.file("folder"), std::nullopt},
             {folder.file("missing"), std::nullopt},
             {folder.file("linked"), std::nullopt},
         })
        EXPECT_TRUE(unavailable([&] { RemoteEditFile(path, size); })) << path;
}

TEST(RemoteEditFile, AnyChangeAfterOpeningFailsTheProof) {
    testing::TemporaryFolder folder;
    struct Test {
        const char* what;
        std::function<void(const std::string& path)> change;
    };
    const Test tests[] = {
        {"a second hard link",
         [&](const std::string& path) {
             fs::create_hard_link(path, folder.file("second"));
         }},
        {"another file renamed onto the path",
         [&](const std::string& path) {
             write(folder.file("other"), "12345");
             fs::rename(folder.file("other"), path);
         }},
        {"a write of the same length",
         [](const std::string& path) {
             write(path, "54321");
         }},
        {"a permission change",
         [](const std::string& path) {
             ::chmod(path.c_str(), 0400);
         }},
        {"removed",
         [](const std::string& path) {
             fs::remove(path);
         }},
    };
    for (const Test& test : tests) {
        const std::string path = folder.file("file");
        // The first row leaves a second name for the file, which would make the next opening fail.
        // Removing a path that does not exist is no error.
        fs::remove(folder.file("second"));
        write(path, "12345");
        // Change times come from a coarse clock: let it tick before the change.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const RemoteEditFile file(path, 5);
        // Has to pass before the change, so that the failures below can only come from the change.
        file.check();
        test.change(path);
        EXPECT_EQ(testing::thrownCase([&] { file.check(); }), Case::changedSource) << test.what;
        EXPECT_EQ(testing::thrownCase([&] { file.digest(*CancellationToken::make()); }),
                  Case::changedSource)
            << test.what;
    }
}

TEST(RemoteEditFile, ATruncationDuringTheDigestIsFound) {
    testing::TemporaryFolder folder;
    const std::string path = folder.file("large");
    // 64 MiB, so that most of the file is still unread when the first megabyte has been counted.
    const std::size_t size = 64u << 20;
    write(path, std::string(size, 'x'));
    const RemoteEditFile file(path, static_cast<std::int64_t>(size));

    // Truncates once the digest has read its first megabyte.
    std::atomic<bool> done = false;
    std::thread truncating([&] {
        ReadCounter reads;
        // done ends the wait when the digest stops before a megabyte is counted; otherwise this
        // loop would never finish.
        while (!done && reads.sinceStart() < (1u << 20))
            std::this_thread::yield();
        if (!done) {
            ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
        }
    });
    const std::optional<Case> failure =
        testing::thrownCase([&] { file.digest(*CancellationToken::make()); });
    // Set before the join, since the thread may still be waiting in its loop.
    done = true;
    truncating.join();
    EXPECT_EQ(failure, Case::changedSource);
}

// An empty file has no block to read, so the token must be looked at even when there is nothing to
// digest.
TEST(RemoteEditFile, ACancelledTokenStopsEvenAnEmptyFile) {
    testing::TemporaryFolder folder;
    write(folder.file("empty"), "");
    const RemoteEditFile file(folder.file("empty"), 0);
    const auto token = CancellationToken::make();
    token->cancel();
    EXPECT_EQ(testing::thrownCase([&] { file.digest(*token); }), Case::cancelled);
}

} // namespace
} // namespace tervalane
