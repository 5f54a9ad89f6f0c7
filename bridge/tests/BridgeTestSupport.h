#pragma once

#include "bridge/tvl.h"
#include "testing/LocalFile.h"
#include "testing/LoopbackServer.h"
#include "testing/PatternedBytes.h"
#include "testing/TrustTestCertificates.h"

#include <memory>
#include <string>

namespace tervalane::bridge_testing {

struct RecordDeleter {
    void operator()(TVLCancellation* record) const { tvl_cancellation_destroy(record); }
};
using Record = std::unique_ptr<TVLCancellation, RecordDeleter>;

// A result that frees its data when it goes away.
struct Result : TVLResult {
    Result(TVLResult result) : TVLResult(result) {}
    ~Result() { tvl_result_free(*this); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    std::string text() const { return data ? std::string(data, static_cast<size_t>(length)) : ""; }
};

// How the bridge reaches one server: the URL form of its protocol, the
// account and, for SFTP, the pinned host key and the client key.
struct Target {
    std::string base; // "ftp://127.0.0.1:2121"
    std::string user;
    std::string password;
    int tls = 0;
    std::string fingerprint; // SFTP only
    std::string keyPath;     // SFTP with a client key
    bool activeFtp = false;
    const testing::LoopbackServer* server = nullptr;

    bool sftp() const { return base.rfind("sftp://", 0) == 0; }
    // FTP paths start at the server's root after "/%2F".
    std::string url(const std::string& relative) const;
    std::string folderUrl() const;
    std::string rootUrl() const { return base + (sftp() ? "/" : "/%2F"); }
    // A record set up for this server.
    Record record() const;
};

Target sftpTarget(const testing::LoopbackServer& server, int port, const std::string& fingerprint);
Target ftpTarget(const testing::LoopbackServer& server, const std::string& scheme, int port,
                 int tls);

using testing::LocalFile;
using testing::patternedBytes;
using testing::TrustTestCertificates;

} // namespace tervalane::bridge_testing
