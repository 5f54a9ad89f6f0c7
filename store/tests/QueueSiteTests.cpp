/*
 * Pins down the exact text that queueSite builds from an endpoint, and which differences between
 * two endpoints make them separate sites.
 */
#include "store/TransferRecord.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

// The host has mixed case on purpose, so the expected text shows that it is lowered.
TransferRecord::Endpoint endpoint() {
    TransferRecord::Endpoint endpoint;
    endpoint.mode = TransferProtocol::sftp;
    endpoint.host = "Files.Example.com";
    endpoint.port = 2222;
    endpoint.username = "ada";
    endpoint.pin = "SHA256:abc";
    return endpoint;
}

TEST(QueueSite, JoinsTheAccountWithNul) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs, where a plain literal would end at the first. The literal is
    // split before the port because "\02222" would be read as the octal escape \022 followed by
    // "22". YWRh is "ada" in Base64.
    EXPECT_EQ(endpoint().queueSite(), "SFTP\0files.example.com\0"s
                                      "2222\0YWRh\0SHA256:abc\0Automatic (UTF-8)"s);
}

TEST(QueueSite, SameSiteOnlyForTheSameAccount) {
    struct Case {
        const char* change;
        void (*apply)(TransferRecord::Endpoint&);
        bool same;
    };
    // Host case is ignored, but user name case counts: "Ada" encodes as QWRh, not YWRh.
    const Case cases[] = {
        {"host case", [](auto& e) { e.host = "FILES.example.COM"; }, true},
        {"automatic encoding spelled out",
         [](auto& e) { e.filenameEncoding = FTPFilenameEncoding::automatic; }, true},
        {"user name case", [](auto& e) { e.username = "Ada"; }, false},
        {"pin", [](auto& e) { e.pin = "SHA256:abd"; }, false},
        {"no pin", [](auto& e) { e.pin.reset(); }, false},
        {"UTF-8 against automatic", [](auto& e) { e.filenameEncoding = FTPFilenameEncoding::utf8; },
         false},
        {"port", [](auto& e) { e.port = 22; }, false},
        {"protocol", [](auto& e) { e.mode = TransferProtocol::ftp; }, false},
    };
    for (const Case& c : cases) {
        TransferRecord::Endpoint changed = endpoint();
        c.apply(changed);
        EXPECT_EQ(changed.queueSite() == endpoint().queueSite(), c.same) << c.change;
    }
}

} // namespace
} // namespace tervalane
