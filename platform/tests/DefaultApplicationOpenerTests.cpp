/*
 * Checks what a program started to open a file receives from this process. The fixture puts a
 * recording script named xdg-open first on PATH and names the record's place in OPENER_RECORD; a
 * test opens a file, waits for the record and compares its whole text. The script writes beside
 * the record and renames at the end, so a record that exists is complete.
 */
#include "platform/DefaultApplicationOpener.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tervalane::platform {
namespace {

// A stand-in xdg-open that writes down its arguments (NUL-separated), what
// its standard input is, which descriptors above standard error it got and
// which signals it has blocked.
const char* const recordingOpener = R"(#!/usr/bin/python3
import os, sys
record = os.environ["OPENER_RECORD"]
inherited = []
for descriptor in range(3, 1024):
    try:
        os.fstat(descriptor)
        inherited.append(str(descriptor))
    except OSError:
        pass
with open(record + ".part", "wb") as out:
    out.write(b"\0".join(os.fsencode(a) for a in sys.argv[1:]) + b"\n")
    out.write(os.readlink("/proc/self/fd/0").encode() + b"\n")
    out.write(" ".join(inherited).encode() + b"\n")
    with open("/proc/self/status") as status:
        out.write([l for l in status if l.startswith("SigBlk:")][0].split()[1].encode() + b"\n")
os.rename(record + ".part", record)
)";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the stand-in to have written its record.
bool waitForFile(const std::string& path) {
    // 500 tries 20 ms apart end the wait after about ten seconds, so an opener that never writes
    // fails the test instead of hanging it.
    for (int tries = 0; tries < 500; ++tries) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class OpeningWithTheDesktop : public ::testing::Test {
protected:
    OpeningWithTheDesktop() {
        std::filesystem::create_directories(folder.file("bin"));
        const std::string opener = folder.file("bin/xdg-open");
        std::ofstream(opener) << recordingOpener;
        ::chmod(opener.c_str(), 0755);
        environment.set("PATH", folder.file("bin") + ":/usr/bin:/bin");
        environment.set("OPENER_RECORD", record);
    }

    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    // Built from folder, so it has to be declared after it.
    std::string record = folder.file("record");
};

TEST_F(OpeningWithTheDesktop, ThePathArrivesAsOneArgumentAndNothingOfOursIsInherited) {
    const std::string file =
        folder.file("a name with  blanks, \"quotes\", 'single'\nand a newline");
    std::ofstream(file) << "x";
    // Descriptors a library might leave without close-on-exec.
    const int loose = ::open("/dev/null", O_RDONLY);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The application reads its termination signals blocked; a program it
    // starts must not keep them blocked.
    sigset_t termination;
    sigset_t before;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &termination, &before), 0);

    const bool opened = openWithDefaultApplication(file);
    // The old mask is restored before an assertion can leave the test; SIGTERM would otherwise
    // stay blocked for the tests that follow.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(waitForFile(record));
    ::close(loose);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    const std::string text = readAll(record);
    // No NUL within the first part means one argument. The empty line after /dev/null says that no
    // descriptor above standard error was inherited, and the zeros are an empty mask of blocked
    // signals.
    EXPECT_EQ(text, file + "\n/dev/null\n\n0000000000000000\n");
}

TEST_F(OpeningWithTheDesktop, FailsWhenTheOpenerCannotStart) {
    // This folder is never created, so the search on PATH finds no xdg-open.
    environment.set("PATH", folder.file("empty"));
    EXPECT_FALSE(openWithDefaultApplication(folder.file("file")));
    EXPECT_FALSE(openWithDefaultApplication("relative/file"));
    EXPECT_FALSE(std::filesystem::exists(record));
}

} // namespace
} // namespace tervalane::platform
