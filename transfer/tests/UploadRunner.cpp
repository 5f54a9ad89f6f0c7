// Runs the stored upload batch of a workspace and kills itself right after
// its Nth durable save, as a crash there would end it:
//   upload_runner <workspace> <batch id> <N> sftp <port> <user> <key file> <pin>
//   upload_runner <workspace> <batch id> <N> ftpes <port> <user> <password>
// Exits 0 with "completed" when the batch ends first, 1 with the error.
#include "platform/Bytes.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "transfer/core/UploadBatch.h"
#include "transport/CancellationToken.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

using namespace tervalane;

Connection connectionOf(char** argv) {
    const std::int64_t port = std::stoll(argv[5]);
    if (std::string(argv[4]) == "sftp")
        return Connection(TransferProtocol::sftp, "127.0.0.1", port, argv[6], "", false,
                          SSHCredentials(argv[8], std::make_shared<SSHKeyFile>(argv[7])), false,
                          FTPFilenameEncoding::automatic);
    return Connection(TransferProtocol::explicitFTPS, "127.0.0.1", port, argv[6], argv[7], false,
                      std::nullopt, false, FTPFilenameEncoding::automatic);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 8)
        return 2;
    try {
        const long stopAt = std::stol(argv[3]);
        const Connection connection = connectionOf(argv);
        SiteStore store(argv[1]);
        const std::optional<Bytes> payload = store.record(recordKind::upload, argv[2]);
        if (!payload)
            throw std::runtime_error("no stored batch");
        const UploadBatch batch =
            nlohmann::ordered_json::parse(textView(*payload)).get<UploadBatch>();
        long saves = 0;
        batch.resume(
            connection, store, *CancellationToken::make(), [](const UploadBatch&) {},
            [&] {
                if (++saves == stopAt)
                    std::raise(SIGKILL);
            });
        std::puts("completed");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
