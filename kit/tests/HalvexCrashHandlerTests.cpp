/*
 * Runs the crash handler in child processes and judges from the parent how the child ended and
 * what the report and frames files hold. A child's return value becomes an exit code that tells
 * which step failed. The fixture gives each test its own folder and two file names in it. The last
 * test starts no handler; it asks the dynamic linker which library supplies the exception
 * unwinder.
 */
#include "kit/HalvexCrashHandler.h"
#include "kit/tests/CrashingChild.h"
#include "testing/TemporaryFolder.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace halvex::testing;
using tervalane::testing::TemporaryFolder;

namespace {

constexpr const char* header =
    "Halvex crash diagnostic\nApplication: Tester 1.2 (34)\nSystem: Test";
// halvex_crash_start returns how many signals it took over: 6 normally, 5 when one was already
// ignored, and 0 when it refuses.
constexpr int allSignals = 6;

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A signal delivered to this thread as the kernel reports a fault, with a
// positive code, so the handler returns instead of raising it again.
void deliverAsAFault(int signal) {
    // raise() would give SI_TKILL, which is negative, so the siginfo is filled by hand. The kernel
    // accepts a positive code through this call because the process signals itself.
    siginfo_t info{};
    info.si_signo = signal;
    info.si_code = FPE_INTDIV;
    syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal, &info);
}

// Names both files without creating them. The handler is given the report path alone and puts the
// frames beside it.
struct CrashHandler : ::testing::Test {
    TemporaryFolder folder;
    std::string report = folder.file("0F2D7E3A-5B1C-4E8F-9A6D-2C4B8E1F3A57.report");
    std::string frames = folder.file("0F2D7E3A-5B1C-4E8F-9A6D-2C4B8E1F3A57.frames");
};

} // namespace

TEST_F(CrashHandler, AFatalSignalLeavesOneReportAndTheProcessStillDiesOfIt) {
    static const std::string longAction(200, 'a');
    struct Case {
        const char* what;
        const char* action;
        void (*crash)();
        int signal;
        std::string ending;
    };
    const Case cases[] = {
        {"abort without an action", nullptr, [] { std::abort(); }, SIGABRT,
         "\nSignal: SIGABRT\nEnd of diagnostic\n"},
        {"abort after an action", "Opening a Site", [] { std::abort(); }, SIGABRT,
         "\nSignal: SIGABRT\nLast app action: Opening a Site\nEnd of diagnostic\n"},
        {"a bad memory access after a long action", longAction.c_str(), writeToAProtectedPage,
         SIGSEGV,
         "\nSignal: SIGSEGV\nLast app action: " + longAction.substr(0, 96) +
             "\nEnd of diagnostic\n"},
    };
    for (const Case& c : cases) {
        // The rounds share both paths, so frames left from one round could let the next pass even
        // if its handler wrote none.
        std::filesystem::remove(report);
        std::filesystem::remove(frames);
        // Exit code 1 means the handler did not take over six signals, 2 that the crash function
        // returned. A passing child reaches neither, as it dies inside c.crash().
        const ChildEnd end = runInChild([&] {
            if (halvex_crash_start(report.c_str(), header) != allSignals)
                return 1;
            halvex_crash_last_action(c.action);
            c.crash();
            return 2;
        });
        EXPECT_EQ(end.signal, c.signal) << c.what << ", exit " << end.exitCode;
        EXPECT_EQ(fileBytes(report), header + c.ending) << c.what;
        // lstat looks at the entry itself: a symbolic link here would show its own mode, 0777 on
        // Linux, and fail.
        struct stat status {};
        ASSERT_EQ(lstat(report.c_str(), &status), 0) << c.what;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << c.what;
        // Frames: addresses, an empty line, then this process's map.
        const std::string written = fileBytes(frames);
        EXPECT_NE(written.find("\n\n"), std::string::npos) << c.what;
        EXPECT_NE(written.find("kit_CrashReports_tests"), std::string::npos) << c.what;
    }
}

TEST_F(CrashHandler, ASecondSignalFromAnotherThreadAddsNothing) {
    const ChildEnd end = runInChild([&] {
        if (halvex_crash_start(report.c_str(), header) != allSignals)
            return 1;
        // The handler writes its report for SIGFPE and returns. A real fault would run its
        // instruction again, but a queued signal has none, so the child goes on to the next line.
        deliverAsAFault(SIGFPE);
        std::thread([] { std::abort(); }).join();
        return 2;
    });
    EXPECT_EQ(end.signal, SIGABRT);
    EXPECT_EQ(fileBytes(report), std::string(header) + "\nSignal: SIGFPE\nEnd of diagnostic\n");
    EXPECT_EQ(folderNames(folder.path()),
              (std::vector<std::string>{"0F2D7E3A-5B1C-4E8F-9A6D-2C4B8E1F3A57.frames",
                                        "0F2D7E3A-5B1C-4E8F-9A6D-2C4B8E1F3A57.report"}));
}

TEST_F(CrashHandler, AForkedChildOfTheStartingProcessWritesNothing) {
    const ChildEnd end = runInChild([&] {
        if (halvex_crash_start(report.c_str(), header) != allSignals)
            return 1;
        // The grandchild inherits the installed handlers but did not call start itself. It must
        // still die of SIGABRT, and the empty folder shows that neither it nor the normally ending
        // child left a file.
        const ChildEnd grandchild = runInChild([]() -> int { std::abort(); });
        return grandchild.signal == SIGABRT ? 0 : 2;
    });
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_TRUE(folderNames(folder.path()).empty());
}

TEST_F(CrashHandler, AnIgnoredSignalStaysIgnoredAndUncounted) {
    const ChildEnd end = runInChild([&] {
        // Has to come before the start, which looks at the existing action and leaves an ignored
        // signal alone.
        signal(SIGTRAP, SIG_IGN);
        if (halvex_crash_start(report.c_str(), header) != allSignals - 1)
            return 1;
        struct sigaction trap {};
        sigaction(SIGTRAP, nullptr, &trap);
        return trap.sa_handler == SIG_IGN ? 0 : 2;
    });
    EXPECT_EQ(end.exitCode, 0);
}

TEST_F(CrashHandler, StartRefusesBadBoundsAndASecondStart) {
    // 1,023 bytes in names a file system takes (at most 255 bytes each).
    std::string longestPath = folder.path();
    // With a folder path of 23 bytes, four directories of 201 bytes each bring it to 827, and the
    // last name adds a slash and 195 letters: 1,023.
    while (1023 - longestPath.size() > 201) {
        longestPath += "/" + std::string(200, 'd');
        std::filesystem::create_directory(longestPath);
    }
    longestPath += "/" + std::string(1023 - longestPath.size() - 1, 'p');
    ASSERT_EQ(longestPath.size(), 1023u);
    const std::string tooLongPath = longestPath + "p";
    const std::string longestHeader(639, 'h');
    const std::string tooLongHeader(640, 'h');
    const ChildEnd end = runInChild([&] {
        struct Refusal {
            const char* path;
            const char* header;
        };
        const Refusal refused[] = {
            {nullptr, header},
            {report.c_str(), nullptr},
            {"", header},
            {tooLongPath.c_str(), header},
            {report.c_str(), tooLongHeader.c_str()},
        };
        // Numbers the refusals, so exit code 12 points at the third one, the empty path.
        int step = 10;
        for (const Refusal& r : refused) {
            if (halvex_crash_start(r.path, r.header) != 0)
                return step;
            ++step;
        }
        // A refused start must install nothing, so SIGABRT still has its default action here.
        struct sigaction abortAction {};
        sigaction(SIGABRT, nullptr, &abortAction);
        if (abortAction.sa_handler != SIG_DFL)
            return 20;
        if (halvex_crash_start(longestPath.c_str(), "") != allSignals)
            return 21;
        // Refused because a start has already succeeded; the abort below still reports to the
        // first path.
        if (halvex_crash_start(report.c_str(), longestHeader.c_str()) != 0)
            return 22;
        std::abort();
    });
    EXPECT_EQ(end.signal, SIGABRT) << "failed at step " << end.exitCode;
    // The accepted start's report, with an empty header.
    EXPECT_EQ(fileBytes(longestPath), "\nSignal: SIGABRT\nEnd of diagnostic\n");
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_TRUE(std::filesystem::exists(longestPath + ".frames"));
}

// The first loaded library, in the order symbols are looked up, that defines
// name itself; a sanitizer runtime's forwarding wrapper is passed over.
std::string firstDefinitionOf(const char* name) {
    struct Search {
        const char* name;
        std::string found;
    } search{name, {}};
    // Returning 0 keeps the walk going, so visits after a match do nothing. The main program comes
    // with an empty name and is skipped.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            const std::string library = info->dlpi_name;
            if (!search->found.empty() || library.empty() ||
                library.find("libasan") != std::string::npos ||
                library.find("libubsan") != std::string::npos)
                return 0;
            void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            // dlsym on a handle also searches the library's dependencies: libstdc++ could yield a
            // symbol of libgcc_s. So dladdr must place the symbol in the very library being
            // visited.
            Dl_info image{};
            // The handle's scope begins with the library itself.
            if (void* symbol = handle ? dlsym(handle, search->name) : nullptr;
                symbol && dladdr(symbol, &image) && library == image.dli_fname)
                search->found = std::filesystem::path(library).filename();
            // RTLD_NOLOAD loads nothing but still adds a reference when it succeeds, which has to
            // be given back.
            if (handle)
                dlclose(handle);
            return 0;
        },
        &search);
    return search.found;
}

// libunwind defines the C++ runtime's _Unwind_* functions too; the runtime's
// own must stay the ones in use.
TEST(CrashHandlerUnwinder, ExceptionsKeepTheRuntimesUnwinder) {
    EXPECT_EQ(firstDefinitionOf("_Unwind_RaiseException"), "libgcc_s.so.1");
    EXPECT_EQ(firstDefinitionOf("_Unwind_Resume"), "libgcc_s.so.1");

    bool caught = false;
    try {
        [] {
            throw std::runtime_error("through the linked code");
        }();
    } catch (const std::runtime_error& error) {
        caught = std::string(error.what()) == "through the linked code";
    }
    EXPECT_TRUE(caught);
}
