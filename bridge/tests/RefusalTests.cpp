#include "bridge/tvl.h"
#include "testing/SilentListener.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using tervalane::testing::SilentListener;
using tervalane::testing::TemporaryFolder;

namespace {

struct RecordDeleter {
    void operator()(TVLCancellation* record) const { tvl_cancellation_destroy(record); }
};
using Record = std::unique_ptr<TVLCancellation, RecordDeleter>;

const char* const fingerprint = "n5O8bd2Z6v5B3ClOWJg9f4Kd2Y0W5Qhq9z+/v3T6HJ0=";

bool isPreset(const TVLResult& result, int64_t value = 0) {
    return result.data == nullptr && result.length == 0 && result.code == 2 && result.reply == 0 &&
           result.value == value && result.flag == 0;
}

} // namespace

// Every refusal happens before any byte goes out: code 2, nothing else set,
// and the port was never touched.
TEST(Refusals, RefusedSetUpsNeverReachTheServer) {
    SilentListener server;
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const std::string ftp = "ftp://" + authority + "/%2Ffile";
    const std::string sftp = "sftp://" + authority + "/file";
    TemporaryFolder folder;
    const std::string local = folder.file("local");
    int fd = open(local.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);

    Record plain(tvl_cancellation_create());
    Record pinned(tvl_cancellation_create());
    ASSERT_EQ(tvl_set_ssh(pinned.get(), fingerprint, nullptr), 1);
    Record agent(tvl_cancellation_create());
    ASSERT_EQ(tvl_set_ssh(agent.get(), fingerprint, nullptr), 1);
    ASSERT_EQ(tvl_set_ssh_challenge(agent.get(), nullptr, nullptr, 1), 1);
    const std::string longAuthority = "sftp://" + std::string(321, 'h') + "/file";
    const std::string longUser(4097, 'u');

    int64_t size = 7, time = 7;
    struct Case {
        const char* why;
        std::function<TVLResult()> run;
    };
    const Case cases[] = {
        {"another scheme",
         [&] {
             return tvl_list(("http://" + authority + "/").c_str(), "u", "p", 0, 0, plain.get());
         }},
        {"no scheme",
         [&] {
             return tvl_list(authority.c_str(), "u", "p", 0, 0, plain.get());
         }},
        {"no URL",
         [&] {
             return tvl_list(nullptr, "u", "p", 0, 0, plain.get());
         }},
        {"no user name",
         [&] {
             return tvl_list(ftp.c_str(), nullptr, "p", 0, 0, plain.get());
         }},
        {"no password",
         [&] {
             return tvl_list(ftp.c_str(), "u", nullptr, 0, 0, plain.get());
         }},
        {"no record",
         [&] {
             return tvl_list(ftp.c_str(), "u", "p", 0, 0, nullptr);
         }},
        {"SFTP without a pinned key",
         [&] {
             return tvl_list(sftp.c_str(), "u", "p", 0, 0, plain.get());
         }},
        {"kept sign-in: authority over 320 bytes",
         [&] {
             return tvl_list(longAuthority.c_str(), "u", "", 0, 0, agent.get());
         }},
        {"kept sign-in: user name over 4096 bytes",
         [&] {
             return tvl_list(sftp.c_str(), longUser.c_str(), "", 0, 0, agent.get());
         }},
        {"download: expected length below the offset",
         [&] {
             return tvl_download_from(ftp.c_str(), "u", "p", 0, fd, 9, 10, plain.get());
         }},
        {"download: negative descriptor",
         [&] {
             return tvl_download(ftp.c_str(), "u", "p", 0, -1, 10, plain.get());
         }},
        {"download: negative offset",
         [&] {
             return tvl_download_from(ftp.c_str(), "u", "p", 0, fd, 10, -1, plain.get());
         }},
        {"download: descriptor that cannot seek",
         [&] {
             return tvl_download(ftp.c_str(), "u", "p", 0, pipeEnds[1], 10, plain.get());
         }},
        {"prefix of length 0",
         [&] {
             return tvl_verify_prefix(ftp.c_str(), "u", "p", 0, fd, 0, plain.get());
         }},
        {"negative prefix",
         [&] {
             return tvl_verify_prefix(ftp.c_str(), "u", "p", 0, fd, -1, plain.get());
         }},
        {"negative contents length",
         [&] {
             return tvl_verify_contents(ftp.c_str(), "u", "p", 0, fd, -1, plain.get());
         }},
        {"verify: negative descriptor",
         [&] {
             return tvl_verify_contents(ftp.c_str(), "u", "p", 0, -1, 0, plain.get());
         }},
        {"upload: negative descriptor",
         [&] {
             return tvl_upload(ftp.c_str(), "u", "p", 0, -1, 0, plain.get());
         }},
        {"append: length below the start",
         [&] {
             return tvl_append_upload(ftp.c_str(), "u", "p", 0, fd, 4, 5, plain.get());
         }},
        {"append: negative start",
         [&] {
             return tvl_append_upload(ftp.c_str(), "u", "p", 0, fd, 4, -1, plain.get());
         }},
        {"command: none",
         [&] {
             return tvl_mutate(ftp.c_str(), "u", "p", 0, nullptr, nullptr, plain.get());
         }},
        {"command: line feed in the first",
         [&] {
             return tvl_mutate(ftp.c_str(), "u", "p", 0, "DELE a\nDELE b", nullptr, plain.get());
         }},
        {"command: carriage return in the second",
         [&] {
             return tvl_mutate(ftp.c_str(), "u", "p", 0, "NOOP", "DELE a\rb", plain.get());
         }},
        {"entry: no path",
         [&] {
             return tvl_entry(ftp.c_str(), "u", "p", 0, nullptr, plain.get());
         }},
        {"entry: empty path",
         [&] {
             return tvl_entry(ftp.c_str(), "u", "p", 0, "", plain.get());
         }},
        {"entry: line feed in the path",
         [&] {
             return tvl_entry(ftp.c_str(), "u", "p", 0, "/a\nDELE b", plain.get());
         }},
        {"entry: carriage return in the SFTP path",
         [&] {
             return tvl_entry(sftp.c_str(), "u", "p", 0, "\"/a\rb\"", pinned.get());
         }},
        {"inspect: no size output",
         [&] {
             return tvl_inspect(ftp.c_str(), "u", "p", 0, plain.get(), nullptr, &time);
         }},
        {"inspect: timeout 0",
         [&] {
             return tvl_inspect_with_timeout(ftp.c_str(), "u", "p", 0, plain.get(), &size, &time,
                                             0);
         }},
        {"inspect: timeout 60001 ms",
         [&] {
             return tvl_inspect_with_timeout(ftp.c_str(), "u", "p", 0, plain.get(), &size, &time,
                                             60001);
         }},
        {"sign-in folder of another scheme",
         [&] {
             return tvl_login_directory(("scp://" + authority + "/").c_str(), "u", "p", 0,
                                        pinned.get());
         }},
        {"host key of an FTP server",
         [&] {
             return tvl_inspect_host_key(ftp.c_str(), plain.get());
         }},
        {"host key without a record",
         [&] {
             return tvl_inspect_host_key(sftp.c_str(), nullptr);
         }},
        {"host key without a URL",
         [&] {
             return tvl_inspect_host_key(nullptr, plain.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TVLResult result = c.run();
        EXPECT_TRUE(isPreset(result)) << "code " << result.code << ", value " << result.value;
        tvl_result_free(result);
    }
    EXPECT_EQ(size, -1);
    EXPECT_EQ(time, -1);

    // A refused download has already set its start offset.
    TVLResult started =
        tvl_download_from(("gopher://" + authority).c_str(), "u", "p", 0, fd, 10, 4, plain.get());
    EXPECT_TRUE(isPreset(started, 4));
    EXPECT_EQ(tvl_received_bytes(plain.get()), 4);

    // Time for the listener to notice a connection, had there been one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.accepted(), 0u);

    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(fd);
}
