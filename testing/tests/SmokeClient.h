#pragma once

#include "testing/ChildProcess.h"
#include "testing/LoopbackServer.h"

#include <string>
#include <vector>

namespace tervalane::testing {

// URLs of a server's files for the curl command line: SFTP paths as they
// are, FTP paths after "/%2F" so they start at the server's root.
struct ServerUrls {
    std::string base; // "ftp://127.0.0.1:2121"
    bool ftp;
    std::string file(const LoopbackServer& server, const std::string& relative) const;
    std::string folder(const LoopbackServer& server) const;
};

CommandResult curl(const std::vector<std::string>& options, const std::string& url,
                   const std::vector<std::string>& more = {});

// Lists the sign-in folder, uploads one file and downloads another with
// curl and the given options; every step must succeed and show the server's
// files on disk.
void expectCurlRoundTrip(const LoopbackServer& server, const ServerUrls& urls,
                         const std::vector<std::string>& options);

} // namespace tervalane::testing
