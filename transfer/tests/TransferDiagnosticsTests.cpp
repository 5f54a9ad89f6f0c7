/*
 * Checks the tally kept about transfers: counts by state, by protocol and by error code, written
 * out as JSON. Each add() takes one transfer's texts and raises at most one count in each map.
 * Free text does not get into the record: an unknown state becomes "Other", and from the detail
 * only a well-formed pair of numbers is taken.
 */
#include "transfer/TransferDiagnostics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tervalane {
namespace {

using Counts = std::map<std::string, std::int64_t>;

TEST(TransferDiagnostics, AFreshRecordEncodesItsVersionAndFourEmptyObjects) {
    const std::string text = TransferDiagnostics().json();
    // Comparing parsed values ignores the order of members, so the order is checked on the raw
    // text afterwards.
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json::parse(R"({"downloadStates": {}, "errorCodes": {}, "formatVersion": 1,
                                        "protocols": {}, "uploadStates": {}})"));
    // Sorted members, so the file reads the same way every time.
    EXPECT_LT(text.find("downloadStates"), text.find("errorCodes"));
    EXPECT_LT(text.find("protocols"), text.find("uploadStates"));
}

TEST(TransferDiagnostics, EachTransferCountsItsStateProtocolAndFirstErrorCode) {
    struct Case {
        const char* name;
        bool download;
        std::string state;
        std::optional<TransferProtocol> mode;
        std::string detail;
        Counts downloads;
        Counts uploads;
        Counts protocols;
        Counts codes;
    };
    // The download flag alone picks the map, even for a state that belongs to uploads. States must
    // match exactly, so "needs review" and the empty text count as "Other". Without a protocol
    // nothing is added to protocols. A code is stored as transport/reply without leading zeros:
    // 0007 and 0550 give "7/550". A number of five digits or a capital T means no code, but the
    // state is still counted. A malformed group is skipped, so the first good one counts, as in
    // "9/421".
    const Case cases[] = {
        {"a plain running download",
         true,
         "Downloading",
         std::nullopt,
         "Receiving.",
         {{"Downloading", 1}},
         {},
         {},
         {}},
        {"an upload",
         false,
         "Uploading",
         TransferProtocol::ftp,
         "",
         {},
         {{"Uploading", 1}},
         {{"FTP", 1}},
         {}},
        {"an upload state given as a download",
         true,
         "Uploading",
         std::nullopt,
         "",
         {{"Uploading", 1}},
         {},
         {},
         {}},
        {"lower-case state", true, "needs review", std::nullopt, "", {{"Other", 1}}, {}, {}, {}},
        {"unknown state", false, "committing", std::nullopt, "", {}, {{"Other", 1}}, {}, {}},
        {"empty state", true, "", std::nullopt, "", {{"Other", 1}}, {}, {}, {}},
        {"a code",
         true,
         "Needs Review",
         TransferProtocol::explicitFTPS,
         "Failed (transport 7, server reply 550).",
         {{"Needs Review", 1}},
         {},
         {{"FTP with TLS", 1}},
         {{"7/550", 1}}},
        {"leading zeros",
         true,
         "Cancelled",
         std::nullopt,
         "(transport 0007, server reply 0550)",
         {{"Cancelled", 1}},
         {},
         {},
         {{"7/550", 1}}},
        {"five digits",
         true,
         "Paused",
         std::nullopt,
         "(transport 12345, server reply 0)",
         {{"Paused", 1}},
         {},
         {},
         {}},
        {"capital T",
         true,
         "Paused",
         std::nullopt,
         "(Transport 7, server reply 550)",
         {{"Paused", 1}},
         {},
         {},
         {}},
        {"two groups: the first counts",
         true,
         "Completed",
         std::nullopt,
         "(transport 28, server reply 0) then (transport 7, server reply 550)",
         {{"Completed", 1}},
         {},
         {},
         {{"28/0", 1}}},
        {"a broken group before a good one",
         false,
         "Queued",
         TransferProtocol::implicitFTPS,
         "(transport 7, server reply x) (transport 9, server reply 421)",
         {},
         {{"Queued", 1}},
         {{"Implicit FTPS", 1}},
         {{"9/421", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so the maps hold this one transfer and can be compared
        // whole.
        TransferDiagnostics diagnostics;
        diagnostics.add(c.download, c.state, c.mode, c.detail);
        EXPECT_EQ(diagnostics.downloadStates, c.downloads);
        EXPECT_EQ(diagnostics.uploadStates, c.uploads);
        EXPECT_EQ(diagnostics.protocols, c.protocols);
        EXPECT_EQ(diagnostics.errorCodes, c.codes);
    }
}

TEST(TransferDiagnostics, EqualFailuresAddUp) {
    TransferDiagnostics diagnostics;
    // The same failure twice must raise one entry to 2 in each map, not add a second entry or
    // replace the first.
    for (int i = 0; i < 2; ++i)
        diagnostics.add(true, "Needs Review", TransferProtocol::sftp,
                        "Lost (transport 28, server reply 0).");
    EXPECT_EQ(diagnostics.protocols, (Counts{{"SFTP", 2}}));
    EXPECT_EQ(diagnostics.errorCodes, (Counts{{"28/0", 2}}));
    // The key contains a slash but is an ordinary member name, and its count is written as a
    // number.
    EXPECT_EQ(nlohmann::json::parse(diagnostics.json())["errorCodes"]["28/0"], 2);
}

} // namespace
} // namespace tervalane
