/*
 * Starts a private sshd on a loopback port for the account that runs the tests. The constructor
 * makes a host key, writes the accepted client keys, then generates the configuration and the
 * command line together once a port is known. All files go into the server's own test folder,
 * apart from the system folder that sshd needs when root runs it.
 */
#include "testing/OpenSshServer.h"

#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace tervalane::testing {
namespace {

std::string currentUser() {
    const passwd* entry = getpwuid(getuid());
    // getpwuid() gives null for a uid without an account entry, as can happen in a container
    // started with an arbitrary uid.
    if (!entry)
        throw std::runtime_error("the user running the tests has no account entry");
    return entry->pw_name;
}

} // namespace

OpenSshServer::OpenSshServer(SshKeyType hostKeyType, const std::string& ciphers,
                             const std::string& macs)
    : LoopbackServer({currentUser(), ""}),
      hostKey_(generateSshKey(folder().file("host_key"), "", hostKeyType)) {
    const std::string authorizedKeys = folder().file("authorized_keys");
    writeTextFile(authorizedKeys, testClientKey().publicKey + "\n" +
                                      testProtectedClientKey().publicKey + "\n" +
                                      testRsaClientKey().publicKey + "\n");
    if (geteuid() == 0) {
        // sshd run by root needs its privilege-separation folder; Debian
        // creates it only when the system's ssh service starts.
        std::filesystem::create_directories("/run/sshd");
        // The mode is set explicitly because create_directories() is subject to the umask, and
        // sshd refuses this folder when group or others can write to it.
        std::filesystem::permissions("/run/sshd", std::filesystem::perms(0755));
    }
    const std::string config = folder().file("sshd_config");
    // The configuration is written inside the callback because ListenAddress needs the port chosen
    // there. Empty ciphers or macs leave their line out, which keeps sshd's defaults.
    launchOnFreePorts(1, [&](const std::vector<int>& ports) {
        writeTextFile(config, "ListenAddress 127.0.0.1:" + std::to_string(ports[0]) + "\n" +
                                  "HostKey " + hostKey_.privatePath + "\n" + "PidFile none\n" +
                                  "AuthorizedKeysFile " + authorizedKeys + "\n" +
                                  // The test folders live under the world-writable /tmp.
                                  "StrictModes no\n"
                                  // Tests run as root in CI; keys only, never passwords.
                                  "PermitRootLogin prohibit-password\n"
                                  "PubkeyAuthentication yes\n"
                                  "PasswordAuthentication no\n"
                                  "KbdInteractiveAuthentication no\n"
                                  "UsePAM no\n"
                                  "AllowUsers " +
                                  account().user + "\n" +
                                  (ciphers.empty() ? "" : "Ciphers " + ciphers + "\n") +
                                  (macs.empty() ? "" : "MACs " + macs + "\n") +
                                  "LogLevel VERBOSE\n"
                                  "MaxStartups 100\n"
                                  "Subsystem sftp internal-sftp -d " +
                                  root() + "\n" + "ForceCommand internal-sftp -d " + root() + "\n");
        setPort(ports[0]);
        // sshd insists on being started by an absolute path because it executes itself again. -D
        // keeps it in the foreground as a direct child, and -e sends its log to standard error.
        return std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", config};
    });
}

} // namespace tervalane::testing
