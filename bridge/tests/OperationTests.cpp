/*
 * Runs the same four tests over every protocol and server combination, so listing, transfer,
 * verification and commands must behave alike whichever way the bridge connects. SetUp starts the
 * one server a case needs and fills a Target with its URL, sign-in and connection mode; the tests
 * go through the accessors and rarely need to know the protocol. Files are prepared and checked
 * directly on the server's disk, independently of the bridge. Within a test one record serves all
 * calls, so the progress counters read from it belong to the latest transfer.
 */
#include "BridgeTestSupport.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace tervalane::bridge_testing;
using namespace tervalane::testing;

namespace {

// A new value needs a case in nameOf and in SetUp, and a place in the list at the end of this
// file; without the last it is never run.
enum class Protocol {
    OpenSshSftp,
    ProftpdSftp,
    Ftp,
    FtpWithTls,
    ActiveFtp,
    ActiveFtpWithTls,
    ImplicitFtps
};

// GoogleTest builds the test names from this, so each result must be unique, not empty and made of
// characters that are valid in an identifier.
std::string nameOf(const ::testing::TestParamInfo<Protocol>& info) {
    switch (info.param) {
    case Protocol::OpenSshSftp:
        return "OpenSshSftp";
    case Protocol::ProftpdSftp:
        return "ProftpdSftp";
    case Protocol::Ftp:
        return "Ftp";
    case Protocol::FtpWithTls:
        return "FtpWithTls";
    case Protocol::ActiveFtp:
        return "ActiveFtp";
    case Protocol::ActiveFtpWithTls:
        return "ActiveFtpWithTls";
    case Protocol::ImplicitFtps:
        return "ImplicitFtps";
    }
    return "";
}

// Every operation, once per protocol and server, against the real thing.
class Operations : public ::testing::TestWithParam<Protocol> {
protected:
    void SetUp() override {
        switch (GetParam()) {
        case Protocol::OpenSshSftp:
            openSsh_ = std::make_unique<OpenSshServer>();
            server_ = openSsh_.get();
            target_ = sftpTarget(*openSsh_, openSsh_->port(), openSsh_->hostKey().fingerprint);
            // This server is signed in to with a key, so the password field carries the key's
            // passphrase and not an account password.
            target_.password = testClientKey().passphrase;
            target_.keyPath = testClientKey().privatePath;
            break;
        case Protocol::ProftpdSftp: {
            auto& proftpd = startProftpd();
            // The fingerprint pins the host key. Unlike the OpenSSH case there is no key path, so
            // the target keeps the password that sftpTarget gave it.
            target_ = sftpTarget(proftpd, proftpd.sftpPort(), proftpd.sftpHostKey().fingerprint);
            break;
        }
        case Protocol::Ftp: {
            auto& proftpd = startProftpd();
            target_ = ftpTarget(proftpd, "ftp", proftpd.port(), 0);
            break;
        }
        case Protocol::FtpWithTls: {
            auto& proftpd = startProftpd();
            // The same port as the plain case: the final 1 asks for an upgrade to TLS after
            // connecting.
            target_ = ftpTarget(proftpd, "ftp", proftpd.port(), 1);
            break;
        }
        case Protocol::ActiveFtp: {
            auto& proftpd = startProftpd();
            target_ = ftpTarget(proftpd, "ftp", proftpd.port(), 0);
            // In active mode the server opens the data connection back to the client, where the
            // other cases leave that to the client.
            target_.activeFtp = true;
            break;
        }
        case Protocol::ActiveFtpWithTls: {
            // This port refuses a data connection without TLS.
            auto& proftpd = startProftpd();
            target_ = ftpTarget(proftpd, "ftp", proftpd.tlsRequiredPort(), 1);
            target_.activeFtp = true;
            break;
        }
        case Protocol::ImplicitFtps: {
            auto& proftpd = startProftpd();
            // The ftps scheme is encrypted from the start, so the separate request for an upgrade
            // stays 0.
            target_ = ftpTarget(proftpd, "ftps", proftpd.implicitTlsPort(), 0);
            break;
        }
        }
    }

    // Keeps ownership in proftpd_ and points server_ at the same object, so the tests can use
    // either kind of server through the base class.
    ProftpdServer& startProftpd() {
        proftpd_ = std::make_unique<ProftpdServer>();
        server_ = proftpd_.get();
        return *proftpd_;
    }

    const LoopbackServer& server() const { return *server_; }
    const Target& target() const { return target_; }
    const char* user() const { return target_.user.c_str(); }
    const char* password() const { return target_.password.c_str(); }
    int tls() const { return target_.tls; }
    std::string url(const std::string& relative) const { return target_.url(relative); }
    // Reads the server's file from disk, so that an upload is not judged by the bridge's own
    // download.
    std::string serverFile(const std::string& name) const {
        return readTextFile(server_->rootFile(name));
    }

    // Declared first, so the trust is in place before SetUp starts a server and is taken back only
    // after the servers below are gone.
    TrustTestCertificates trust_;
    std::unique_ptr<OpenSshServer> openSsh_;
    std::unique_ptr<ProftpdServer> proftpd_;
    // Borrowed from whichever of the two owners above was filled; it is null until SetUp has run.
    const LoopbackServer* server_ = nullptr;
    Target target_;
    TemporaryFolder local_;
};

} // namespace

TEST_P(Operations, ListsTheFolderInEveryMode) {
    // The text is 16 bytes long with its newline, and that is the number looked for in the
    // listings below.
    writeTextFile(server().rootFile("served.txt"), "from the server\n");
    Record record = target().record();
    const std::string folder = target().folderUrl();

    Result plain = tvl_list(folder.c_str(), user(), password(), tls(), 0, record.get());
    ASSERT_EQ(plain.code, 0) << server().log();
    EXPECT_EQ(plain.flag, 0);
    EXPECT_NE(plain.text().find("served.txt"), std::string::npos) << plain.text();
    // The long form: permissions and size precede the name.
    EXPECT_NE(plain.text().find(" 16 "), std::string::npos) << plain.text();

    // Mode 2 lists bare names, so the size that mode 0 showed must be absent.
    Result names = tvl_list(folder.c_str(), user(), password(), tls(), 2, record.get());
    ASSERT_EQ(names.code, 0);
    EXPECT_NE(names.text().find("served.txt"), std::string::npos) << names.text();
    EXPECT_EQ(names.text().find(" 16 "), std::string::npos) << names.text();

    // Mode 1 returns machine-readable facts, an FTP feature without an SFTP counterpart. Each line
    // holds facts ending in a semicolon, then a space and the name.
    if (!target().sftp()) {
        Result facts = tvl_list(folder.c_str(), user(), password(), tls(), 1, record.get());
        ASSERT_EQ(facts.code, 0);
        EXPECT_NE(facts.text().find("size=16;"), std::string::npos) << facts.text();
        EXPECT_NE(facts.text().find("; served.txt"), std::string::npos) << facts.text();
    }

    Result missing = tvl_list(target().url("no-such-folder/").c_str(), user(), password(), tls(), 0,
                              record.get());
    // Only failure is required, because the code can differ between protocols.
    EXPECT_NE(missing.code, 0);
}

TEST_P(Operations, UploadsDownloadsResumesAndVerifies) {
    const std::string contents = patternedBytes(300000);
    Record record = target().record();
    const std::string file = url("data.bin");

    LocalFile source(local_, "source", contents);
    Result sent = tvl_upload(file.c_str(), user(), password(), tls(), source.fd(),
                             (int64_t)contents.size(), record.get());
    ASSERT_EQ(sent.code, 0) << server().log();
    EXPECT_EQ(sent.value, (int64_t)contents.size());
    EXPECT_EQ(tvl_sent_bytes(record.get()), (int64_t)contents.size());
    // The bridge's counts alone would not prove that the right bytes arrived.
    EXPECT_EQ(serverFile("data.bin"), contents);

    LocalFile whole(local_, "whole");
    Result fetched = tvl_download(file.c_str(), user(), password(), tls(), whole.fd(),
                                  (int64_t)contents.size(), record.get());
    ASSERT_EQ(fetched.code, 0);
    EXPECT_EQ(fetched.value, (int64_t)contents.size());
    EXPECT_EQ(fetched.flag, 0);
    EXPECT_EQ(whole.contents(), contents);

    // A resumed download asks only for the rest, and the prefix proves the
    // part kept locally.
    const int64_t kept = 123457;
    // 123457 of the 300000 bytes are already here, which leaves 176543 to fetch.
    LocalFile partial(local_, "partial", contents.substr(0, kept));
    Result proven = tvl_verify_prefix(file.c_str(), user(), password(), tls(), partial.fd(), kept,
                                      record.get());
    EXPECT_EQ(proven.code, 0);
    EXPECT_EQ(proven.value, kept);
    EXPECT_EQ(proven.flag, 0);
    // The total comes first and the offset second. The rest goes into the same file behind the
    // kept part, so the prefix has to be proven before this call.
    Result resumed = tvl_download_from(file.c_str(), user(), password(), tls(), partial.fd(),
                                       (int64_t)contents.size(), kept, record.get());
    ASSERT_EQ(resumed.code, 0);
    // The value and the received count include the kept part and reach 300000, as a progress
    // display needs. Only the downloaded count tells what this call transferred: 176543.
    EXPECT_EQ(resumed.value, (int64_t)contents.size());
    EXPECT_EQ(tvl_received_bytes(record.get()), (int64_t)contents.size());
    EXPECT_EQ(tvl_downloaded_bytes(record.get()), (int64_t)contents.size() - kept);
    EXPECT_EQ(partial.contents(), contents);

    Result same = tvl_verify_contents(file.c_str(), user(), password(), tls(), partial.fd(),
                                      (int64_t)contents.size(), record.get());
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.flag, 0);
    EXPECT_EQ(same.value, (int64_t)contents.size());

    std::string changed = contents;
    // One flipped bit at index 200000 leaves 200000 equal bytes before it, so the reported count
    // may be lower but never higher.
    changed[200000] ^= 0x01;
    LocalFile different(local_, "different", changed);
    Result mismatch = tvl_verify_contents(file.c_str(), user(), password(), tls(), different.fd(),
                                          (int64_t)changed.size(), record.get());
    EXPECT_EQ(mismatch.flag, 1);
    EXPECT_NE(mismatch.code, 0);
    EXPECT_LE(mismatch.value, 200000);

    // The server file is larger than the caller was told: what fits stays.
    LocalFile smaller(local_, "smaller");
    Result larger =
        tvl_download(file.c_str(), user(), password(), tls(), smaller.fd(), 1000, record.get());
    EXPECT_EQ(larger.flag, 1);
    EXPECT_EQ(larger.code, 23);
    // How much fits before the refusal is left open, but the file must hold exactly the reported
    // number of bytes, all of them from the start of the server's file.
    EXPECT_EQ(smaller.contents(), contents.substr(0, larger.value));

    // Already complete locally: any further byte from the server is too many.
    LocalFile complete(local_, "complete", contents.substr(0, 1000));
    Result beyond = tvl_download_from(file.c_str(), user(), password(), tls(), complete.fd(), 1000,
                                      1000, record.get());
    // The count stays at the offset and the local file is untouched, so a complete copy is not
    // spoilt by a server file that has grown.
    EXPECT_EQ(beyond.flag, 1);
    EXPECT_EQ(beyond.value, 1000);
    EXPECT_EQ(complete.contents(), contents.substr(0, 1000));

    writeTextFile(server().rootFile("empty.bin"), "");
    LocalFile nothing(local_, "nothing");
    // An empty local file matches only an empty server file. Against data.bin the first byte
    // received is already a difference, even though the promised length of 0 was met.
    for (const char* name : {"empty.bin", "data.bin"}) {
        SCOPED_TRACE(name);
        Result empty = tvl_verify_contents(url(name).c_str(), user(), password(), tls(),
                                           nothing.fd(), 0, record.get());
        EXPECT_EQ(empty.flag, std::string(name) == "data.bin" ? 1 : 0);
    }
}

TEST_P(Operations, AppendsFromAnOffsetAndReportsAShortLocalFile) {
    const std::string contents = patternedBytes(100000, 2);
    const int64_t start = 40000;
    // The server holds the first 40000 bytes and the local source all 100000, so the call must
    // skip the same 40000 locally and send 60000.
    writeTextFile(server().rootFile("growing.bin"), contents.substr(0, start));
    Record record = target().record();
    LocalFile source(local_, "source", contents);

    Result appended = tvl_append_upload(url("growing.bin").c_str(), user(), password(), tls(),
                                        source.fd(), (int64_t)contents.size(), start, record.get());
    ASSERT_EQ(appended.code, 0) << server().log();
    // As with a resumed download, the count covers the whole file and not just the 60000 bytes
    // sent.
    EXPECT_EQ(appended.value, (int64_t)contents.size());
    // An append reports its progress through the received count, whereas a plain upload uses the
    // sent count.
    EXPECT_EQ(tvl_received_bytes(record.get()), (int64_t)contents.size());
    EXPECT_EQ(serverFile("growing.bin"), contents);

    // Declared longer than the local file really is.
    Result cut = tvl_upload(url("cut.bin").c_str(), user(), password(), tls(), source.fd(),
                            (int64_t)contents.size() + 10, record.get());
    // 100010 bytes were promised but the source ends at 100000, so the upload is aborted with 42
    // and not passed off as complete. The full count also shows that the earlier append left no
    // read position behind in the shared descriptor.
    EXPECT_EQ(cut.code, 42);
    EXPECT_EQ(cut.value, (int64_t)contents.size());
}

TEST_P(Operations, InspectsRunsCommandsAndFindsTheSignInFolder) {
    writeTextFile(server().rootFile("inspected.txt"), "twelve bytes");
    // A fixed time in the past cannot be confused with the moment the file was written.
    const time_t modified = 1600000000;
    const utimbuf times{modified, modified};
    ASSERT_EQ(utime(server().rootFile("inspected.txt").c_str(), &times), 0);
    Record record = target().record();

    int64_t size = 0, time = 0;
    Result inspected = tvl_inspect(url("inspected.txt").c_str(), user(), password(), tls(),
                                   record.get(), &size, &time);
    ASSERT_EQ(inspected.code, 0) << server().log();
    // The text "twelve bytes" is itself 12 bytes long, without a newline.
    EXPECT_EQ(size, 12);
    EXPECT_EQ(time, modified);

    Result folder =
        tvl_login_directory(target().rootUrl().c_str(), user(), password(), tls(), record.get());
    ASSERT_EQ(folder.code, 0);
    // The test servers sign the user in to the folder they serve.
    EXPECT_EQ(folder.text(), server().remotePath(""));

    const std::string from = server().remotePath("inspected.txt");
    const std::string to = server().remotePath("renamed.txt");
    // SFTP renames with one command naming both paths. FTP needs a pair, RNFR and then RNTO, which
    // the server accepts only in this order and on the same session; that is why the call takes
    // two commands.
    const std::string first = target().sftp() ? "rename " + from + " " + to : "RNFR " + from;
    const std::string second = target().sftp() ? "" : "RNTO " + to;
    Result renamed = tvl_mutate(target().rootUrl().c_str(), user(), password(), tls(),
                                first.c_str(), second.c_str(), record.get());
    ASSERT_EQ(renamed.code, 0) << server().log();
    EXPECT_EQ(serverFile("renamed.txt"), "twelve bytes");

    const std::string missing = server().remotePath("missing.txt");
    const std::string refused = (target().sftp() ? "rm " : "DELE ") + missing;
    Result failed = tvl_mutate(target().rootUrl().c_str(), user(), password(), tls(),
                               refused.c_str(), nullptr, record.get());
    // 21 is libcurl's code for a refused command. It is the same for both protocol families; the
    // numeric reply exists only in FTP, where 550 means the file is unavailable.
    EXPECT_EQ(failed.code, 21);
    if (!target().sftp()) {
        EXPECT_EQ(failed.reply, 550);
    }
}

// Seven values times four tests make 28 runs, each with a server of its own.
INSTANTIATE_TEST_SUITE_P(EveryProtocol, Operations,
                         ::testing::Values(Protocol::OpenSshSftp, Protocol::ProftpdSftp,
                                           Protocol::Ftp, Protocol::FtpWithTls, Protocol::ActiveFtp,
                                           Protocol::ActiveFtpWithTls, Protocol::ImplicitFtps),
                         nameOf);
