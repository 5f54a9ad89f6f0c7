#pragma once

#include "testing/LoopbackServer.h"

#include <map>
#include <string>
#include <vector>

namespace tervalane::testing {

// A reply sent in place of the normal handling of a command: `command` is a
// verb ("MLSD") or a whole command line ("RETR big.bin", any case). A reply
// beginning with 421 also closes the connection.
struct ScriptedReply {
    std::string command;
    std::string reply; // for example "500 Unknown command."
    int times = 0;     // how often it applies, counted across connections; 0: always
};

// What happens while a file of the given name (any folder) is transferred, or
// a folder of that name is listed.
struct TransferFault {
    enum class Kind {
        grow,  // downloads send `bytes` more than the file had, appended on disk as they go
        stall, // after `bytes`, silence until the client gives up
        abort, // after `bytes`, the data connection is closed and 426 is replied
        hold,  // after `bytes`, silence until release(), then the rest as usual
    };
    std::string name;
    Kind kind;
    long long bytes;
};

// A scripted FTP server (Python) for answers real servers don't give on
// demand. Passive data only (EPSV and PASV), no TLS. Serves root() as "/"
// to account(); the log records every command and reply.
class ScriptedFtpServer : public LoopbackServer {
public:
    struct Options {
        std::string greeting = "220 Scripted test server ready.";
        std::vector<ScriptedReply> replies{};
        std::vector<TransferFault> faults{};
        // LIST answers with bare names, as some servers do.
        bool namesOnlyList = false;
        // LIST and NLST leave out names beginning with "." unless LIST is
        // given "-a", as many LIST-only servers do (MLSD is then refused
        // through `replies`).
        bool hideDotFiles = false;
        // MLST answers with the facts MLSD gives (FEAT always offers it;
        // otherwise MLST is refused as unknown).
        bool answersMLST = false;
        // The reply after a listing's data; lines separated by "\n" make a
        // multi-line reply.
        std::string listingReply = "226 Transfer complete.";
        // Listing bytes sent as they are for "LIST", "NLST" or "MLSD".
        std::map<std::string, std::string> listings{};
        // When above 0, every listing is generated: well-formed lines of
        // the command's format ending in LF alone, exactly this many bytes
        // in all, which is also what a client receives.
        long long listingBytes = 0;
        // MLSD "unique" facts given by name (any folder) in place of the
        // device and inode, for two folders that claim to be one.
        std::map<std::string, std::string> uniqueFacts{};
        // Folder names (any folder of that name) whose listing data comes
        // only after this many milliseconds.
        std::map<std::string, int> listingPauses{};
    };

    ScriptedFtpServer();
    explicit ScriptedFtpServer(const Options& options);

    // Whether a transfer is held now or was held before.
    bool held() const;
    // Lets every held transfer, and every later one, go on.
    void release() const;

private:
    std::string releaseFile_;
};

} // namespace tervalane::testing
