/*
 * Runs the curl command line for the server tests and builds the URLs it is given.
 * expectCurlRoundTrip() combines both: it prepares one file on each side, then lists, uploads and
 * downloads, comparing contents on disk.
 */
#include "SmokeClient.h"

#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace tervalane::testing {

std::string ServerUrls::file(const LoopbackServer& server, const std::string& relative) const {
    // Must start with "/": for FTP, "/home/a.txt" gives base + "/%2Fhome/a.txt", the encoded slash
    // standing for the root.
    std::string path = server.remotePath(relative);
    return ftp ? base + "/%2F" + path.substr(1) : base + path;
}

std::string ServerUrls::folder(const LoopbackServer& server) const {
    std::string url = file(server, "");
    // curl lists a folder only when the URL ends in a slash.
    return url.back() == '/' ? url : url + "/";
}

CommandResult curl(const std::vector<std::string>& options, const std::string& url,
                   const std::vector<std::string>& more) {
    // The defaults come first so that a caller's own --max-time, placed later, overrides them.
    std::vector<std::string> argv{"curl", "--silent", "--show-error", "--max-time", "20"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(url);
    return runCommand(argv);
}

void expectCurlRoundTrip(const LoopbackServer& server, const ServerUrls& urls,
                         const std::vector<std::string>& options) {
    TemporaryFolder local;
    writeTextFile(server.rootFile("served.txt"), "from the server\n");
    writeTextFile(local.file("upload.txt"), "from the client\n");

    CommandResult listing = curl(options, urls.folder(server));
    // A failed step ends the round trip, as the comparisons after it would mean nothing.
    ASSERT_EQ(listing.exitCode, 0) << listing.errors << server.log();
    EXPECT_NE(listing.output.find("served.txt"), std::string::npos) << listing.output;

    CommandResult upload = curl(options, urls.file(server, "uploaded.txt"),
                                {"--upload-file", local.file("upload.txt")});
    ASSERT_EQ(upload.exitCode, 0) << upload.errors << server.log();
    EXPECT_EQ(readTextFile(server.rootFile("uploaded.txt")), "from the client\n");

    CommandResult download =
        curl(options, urls.file(server, "served.txt"), {"--output", local.file("downloaded.txt")});
    ASSERT_EQ(download.exitCode, 0) << download.errors << server.log();
    EXPECT_EQ(readTextFile(local.file("downloaded.txt")), "from the server\n");
}

} // namespace tervalane::testing
