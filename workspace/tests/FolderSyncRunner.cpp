#include "testing/MainThreadDriver.h"
#include "transport/SSHCredentials.h"
#include "workspace/tests/FolderSyncTesting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

// A root workspace that applies a folder sync until its process is killed.
// It compares the local folder with the server folder on OpenSSH, chooses
// the proposal and the version pairs by their names, and applies them with
// the queue paused, so nothing is transferred. At the given occurrence of the
// given step it writes the step's name to stdout and waits on stdin, which
// the parent never writes.
//
// folder_sync_runner <workspace> <local folder> <server folder> <host> <port>
//                    <user> <host key fingerprint> <key file> <step> <occurrence>

namespace {

using tervalane::WorkspaceModel;
using Step = WorkspaceModel::FolderSyncStep;

int failed(const std::string& why) {
    std::fprintf(stderr, "folder sync runner: %s\n", why.c_str());
    return 1;
}

void hold(const std::string& name) {
    const std::string line = name + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
        std::_Exit(3);
    char answer;
    (void)::read(STDIN_FILENO, &answer, 1);
    std::_Exit(4);
}

} // namespace

int main(int argc, char** argv) {
    using namespace tervalane;
    using namespace std::chrono_literals;
    if (argc != 11)
        return 2;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::map<std::string, Step> steps{{"recapturing", Step::recapturing},
                                            {"admitted", Step::admitted},
                                            {"batchWritten", Step::batchWritten}};
    if (!steps.contains(arguments[8]))
        return 2;
    const Step held = steps.at(arguments[8]);
    const std::string heldName = arguments[8];
    const int occurrence = std::stoi(arguments[9]);

    testing::MainThreadDriver driver;
    WorkspaceModel root(nullptr, arguments[0]);
    try {
        driver.finish(root.restoreQueue());
        root.pauseTransfers();
        if (!driver.runUntil([&] { return root.quiescent(); }))
            return failed("the queue did not pause");
        driver.finish(root.useLocalFolder(arguments[1], true));

        const Connection connection(
            TransferProtocol::sftp, arguments[3], std::stoi(arguments[4]), arguments[5], "", false,
            SSHCredentials(arguments[6], std::make_shared<SSHKeyFile>(arguments[7])), false,
            FTPFilenameEncoding::automatic);
        bool connected = false;
        std::exception_ptr refused;
        root.connect(connection, RemotePath::absolute(arguments[2]), [&](std::exception_ptr error) {
            connected = true;
            refused = std::move(error);
        });
        if (!driver.runUntil([&] { return connected && !root.remoteBusy(); }, 60s))
            return failed("no session");
        if (refused)
            std::rethrow_exception(refused);

        const SyncReview review = testing::reviewOf(root);
        std::atomic<int> seen = 0;
        root.setFolderSyncPause([&](Step step) {
            if (step == held && ++seen == occurrence)
                hold(heldName);
        });
        root.applySync(review, testing::proposalWithPairs(review).actions);
        if (!root.preparingTransfers())
            return failed("refused: " + root.error().value_or(""));
        (void)driver.runUntil([&] { return !root.preparingTransfers(); }, 600s);
        return failed("ended without holding: " + root.error().value_or("no error"));
    } catch (const std::exception& failure) {
        return failed(failure.what());
    }
}
