// Publishes the stored "edit" record of a workspace, as the application does
// after a relaunch, and stops where the test wants to kill it:
//   publisher <workspace> <edit id> <stop> sftp <port> <user> <key file> <pin>
//   publisher <workspace> <edit id> <stop> ftpes|ftps <port> <user> <password>
// <stop> is an observer step: at it the program says the step's name on
// standard output and waits to be killed. "midAppend" caps the upload's rate
// from the first checkpoint on, so the stage fills slowly, and never stops.
// Exits 0 with "completed" once published, 1 with the error on standard error.
#include "PublicationStepNames.h"
#include "platform/Bytes.h"
#include "remote-edit/RemoteEdit.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "transport/CancellationToken.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace tervalane;

Connection connectionOf(char** argv) {
    const std::string protocol = argv[4];
    const std::int64_t port = std::stoll(argv[5]);
    if (protocol == "sftp")
        return Connection(TransferProtocol::sftp, "127.0.0.1", port, argv[6], "", false,
                          SSHCredentials(argv[8], std::make_shared<SSHKeyFile>(argv[7])), false,
                          FTPFilenameEncoding::automatic);
    return Connection(protocol == "ftps" ? TransferProtocol::implicitFTPS
                                         : TransferProtocol::explicitFTPS,
                      "127.0.0.1", port, argv[6], argv[7], false, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 8)
        return 2;
    try {
        const std::string stop = argv[3];
        const Connection connection = connectionOf(argv);
        SiteStore store(argv[1]);
        const std::optional<Bytes> payload = store.record(recordKind::edit, argv[2]);
        if (!payload)
            throw std::runtime_error("no stored record");
        const RemoteEdit edit = nlohmann::ordered_json::parse(textView(*payload)).get<RemoteEdit>();
        const auto token = CancellationToken::make();
        edit.publish(
            std::nullopt, connection, store, *token, [&](RemoteEdit::PublicationStep step) {
                if (stop == "midAppend" && step == RemoteEdit::PublicationStep::stagedCheckpoint)
                    tvl_set_bandwidth(token->record(), 16 * 1024);
                if (testing::stepName(step) != stop)
                    return;
                std::printf("%s\n", stop.c_str());
                std::fflush(stdout);
                for (;;)
                    ::pause();
            });
        std::puts("completed");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
