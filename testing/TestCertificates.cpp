/*
 * Builds a small certificate chain with the openssl command line: a self-signed CA, a server key
 * with a signing request, and a server certificate issued by that CA. The first call to
 * testCertificates() does the work, and later calls return the same paths.
 */
#include "testing/TestCertificates.h"

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace tervalane::testing {
namespace {

// Puts the program name in front and uses the subcommand, such as "openssl x509", as the label for
// the command.
void openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    runRequiredCommand(argv, "openssl " + arguments.front());
}

TestCertificates make(const TemporaryFolder& folder) {
    TestCertificates made{folder.file("ca.crt"), folder.file("server.crt"),
                          folder.file("server.key")};
    const std::string caKey = folder.file("ca.key");
    const std::string request = folder.file("server.csr");
    const std::string extensions = folder.file("server.ext");
    // -nodes leaves the private key unencrypted, so no step asks for a passphrase.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", caKey, "-out", made.caFile, "-days", "3650", "-subj",
             "/CN=Tervalane Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", made.serverKey, "-out", request, "-subj", "/CN=localhost"});
    // The subject alternative names are what clients match the host against, so both the name and
    // the loopback addresses need an entry.
    writeTextFile(extensions, "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                              "basicConstraints=critical,CA:FALSE\n"
                              "keyUsage=critical,digitalSignature\n"
                              "extendedKeyUsage=serverAuth\n");
    // The extensions are given here because the request made above does not carry them.
    openssl({"x509", "-req", "-in", request, "-CA", made.caFile, "-CAkey", caKey, "-set_serial",
             "1", "-days", "3650", "-extfile", extensions, "-out", made.serverCertificate});
    return made;
}

} // namespace

const TestCertificates& testCertificates() {
    // Declared before the certificates, so the folder exists when make() writes into it and is
    // removed only at process exit.
    static TemporaryFolder folder;
    static const TestCertificates certificates = make(folder);
    return certificates;
}

} // namespace tervalane::testing
