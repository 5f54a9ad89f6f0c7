/*
 * Turns a running loopback server into what the bridge calls need: a Target with base URL and
 * account, from which tests derive file and folder URLs and a configured cancellation record.
 */
#include "BridgeTestSupport.h"

#include <stdexcept>

namespace tervalane::bridge_testing {

std::string Target::url(const std::string& relative) const {
    const std::string path = server->remotePath(relative);
    // The path starts with a slash. For FTP it is replaced by the encoded one: /a/b becomes
    // /%2Fa/b after the base.
    return sftp() ? base + path : base + "/%2F" + path.substr(1);
}

std::string Target::folderUrl() const {
    const std::string folder = url("");
    return folder.back() == '/' ? folder : folder + "/";
}

Record Target::record() const {
    // Owned from the start, so the throw below still destroys it.
    Record made(tvl_cancellation_create());
    if (sftp() && !tvl_set_ssh(made.get(), fingerprint.c_str(), keyPath.c_str()))
        throw std::runtime_error("fingerprint refused: " + fingerprint);
    tvl_set_active_ftp(made.get(), activeFtp);
    return made;
}

Target sftpTarget(const testing::LoopbackServer& server, int port, const std::string& fingerprint) {
    Target target;
    target.base = "sftp://127.0.0.1:" + std::to_string(port);
    target.user = server.account().user;
    target.password = server.account().password;
    target.fingerprint = fingerprint;
    target.server = &server;
    return target;
}

Target ftpTarget(const testing::LoopbackServer& server, const std::string& scheme, int port,
                 int tls) {
    // No fingerprint is set: record() reads it for SFTP only.
    Target target;
    target.base = scheme + "://127.0.0.1:" + std::to_string(port);
    target.user = server.account().user;
    target.password = server.account().password;
    target.tls = tls;
    target.server = &server;
    return target;
}

} // namespace tervalane::bridge_testing
