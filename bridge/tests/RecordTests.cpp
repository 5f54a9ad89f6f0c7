/*
 * Checks the operation record by itself, without a network: its starting values, the rules its
 * setters enforce and what a refusal leaves behind. Setters return 1 when they accept and 0 when
 * they refuse. Values that the public interface does not hand out are read through the inspected_
 * helpers, which look into the same live record.
 */
#include "bridge/tvl.h"
#include "record_fields.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Lets unique_ptr release a record through the bridge's own destroy call, also when an assertion
// leaves the test early.
struct RecordDeleter {
    void operator()(TVLCancellation* record) const { tvl_cancellation_destroy(record); }
};
using Record = std::unique_ptr<TVLCancellation, RecordDeleter>;

Record newRecord() {
    return Record(tvl_cancellation_create());
}

// 32 bytes of SHA-256 in standard Base64 make 44 characters, the last of them one "=" of padding.
const std::string goodFingerprint = "n5O8bd2Z6v5B3ClOWJg9f4Kd2Y0W5Qhq9z+/v3T6HJ0=";

// Serves only as a callback address that is not null; the tests here never cause it to be called.
int32_t answerNothing(void*, TVLPrompt*, size_t) {
    return 0;
}

} // namespace

TEST(OperationRecord, StartsEmptyAndCountsOnlyForARecord) {
    Record record = newRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(tvl_cancellation_requested(record.get()), 0);
    EXPECT_EQ(tvl_received_bytes(record.get()), 0);
    EXPECT_EQ(tvl_downloaded_bytes(record.get()), 0);
    // The sent count starts at -1 and not at 0, so a caller can tell "no upload yet" from "nothing
    // sent so far".
    EXPECT_EQ(tvl_sent_bytes(record.get()), -1);
    EXPECT_STREQ(inspected_fingerprint(record.get()), "");

    // The reset sets the count a resumed download starts from. A negative start is taken as 0.
    tvl_reset_download_progress(record.get(), 1234);
    EXPECT_EQ(tvl_received_bytes(record.get()), 1234);
    tvl_reset_download_progress(record.get(), -5);
    EXPECT_EQ(tvl_received_bytes(record.get()), 0);

    // Asking twice is the same as asking once: the answer is a plain 1, not a count.
    tvl_cancellation_request(record.get());
    tvl_cancellation_request(record.get());
    EXPECT_EQ(tvl_cancellation_requested(record.get()), 1);

    // The absent record is a harmless no-op everywhere.
    tvl_cancellation_request(nullptr);
    tvl_reset_download_progress(nullptr, 1);
    tvl_reset_upload_progress(nullptr);
    tvl_cancellation_destroy(nullptr);
    EXPECT_EQ(tvl_cancellation_requested(nullptr), 0);
    EXPECT_EQ(tvl_sent_bytes(nullptr), -1);
    EXPECT_EQ(tvl_set_bandwidth(nullptr, 1), 0);
    EXPECT_EQ(tvl_set_active_ftp(nullptr, 1), 0);
    EXPECT_EQ(tvl_set_filename_encoding(nullptr, 1), 0);
    EXPECT_EQ(tvl_cancellation_holds_session(nullptr), 0);
}

TEST(OperationRecord, BandwidthAndFilenameEncodingMustNotBeNegative) {
    Record record = newRecord();
    // Zero is a valid value here and for the encoding below; only negative numbers are refused.
    EXPECT_EQ(tvl_set_bandwidth(record.get(), 0), 1);
    EXPECT_EQ(tvl_set_bandwidth(record.get(), 4096), 1);
    EXPECT_EQ(tvl_set_bandwidth(record.get(), -1), 0);
    EXPECT_EQ(tvl_set_active_ftp(record.get(), 7), 1);
    EXPECT_EQ(tvl_set_filename_encoding(record.get(), 0), 1);
    EXPECT_EQ(tvl_set_filename_encoding(record.get(), 3), 1);
    EXPECT_EQ(tvl_set_filename_encoding(record.get(), -1), 0);
    // Configuring a record opens no session.
    EXPECT_EQ(tvl_cancellation_holds_session(record.get()), 0);
}

TEST(OperationRecord, PinsOnlyAWellFormedSha256Fingerprint) {
    struct Case {
        const char* why;
        std::string fingerprint;
        int accepted;
    };
    // Each refused text breaks one rule: the length of 44, the final "=", the standard alphabet
    // with + and / in place of - and _, or padding nowhere but at the end.
    const Case cases[] = {
        {"well formed", goodFingerprint, 1},
        {"43 characters", goodFingerprint.substr(1), 0},
        {"45 characters", "A" + goodFingerprint, 0},
        {"no final padding", goodFingerprint.substr(0, 43) + "A", 0},
        {"URL-safe minus", "-" + goodFingerprint.substr(1), 0},
        {"URL-safe underscore", "_" + goodFingerprint.substr(1), 0},
        {"padding inside", "=" + goodFingerprint.substr(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new record for each case, so an accepted fingerprint cannot linger and hide what a
        // refusal stores.
        Record record = newRecord();
        EXPECT_EQ(tvl_set_ssh(record.get(), c.fingerprint.c_str(), nullptr), c.accepted);
        EXPECT_EQ(inspected_fingerprint(record.get()), c.accepted ? c.fingerprint : "");
    }
    Record record = newRecord();
    // The fingerprint is mandatory: a valid key path does not make up for a missing one.
    EXPECT_EQ(tvl_set_ssh(record.get(), nullptr, "/key"), 0);
}

TEST(OperationRecord, KeyPathIsAbsoluteAndBoundedAndEmptyClearsIt) {
    Record record = newRecord();
    // One slash and 8191 letters make 8192 characters, the longest path accepted; the 8193 of the
    // refused one below are too many.
    const std::string longest = "/" + std::string(8191, 'k');
    ASSERT_EQ(tvl_set_ssh(record.get(), goodFingerprint.c_str(), longest.c_str()), 1);
    EXPECT_EQ(inspected_key_path(record.get()), longest);

    // Differs from the pinned fingerprint, so a call that stored it before refusing the path would
    // be noticed. Both values change together or not at all.
    const std::string other = "Xbc8bd2Z6v5B3ClOWJg9f4Kd2Y0W5Qhq9z+/v3T6HJ0=";
    for (const std::string& refused : {std::string("relative/key"), longest + "k"}) {
        EXPECT_EQ(tvl_set_ssh(record.get(), other.c_str(), refused.c_str()), 0);
        EXPECT_EQ(inspected_key_path(record.get()), longest);
        EXPECT_EQ(inspected_fingerprint(record.get()), goodFingerprint);
    }

    // Clearing the path leaves null and not an empty text, while the new fingerprint is stored as
    // usual.
    ASSERT_EQ(tvl_set_ssh(record.get(), other.c_str(), ""), 1);
    EXPECT_EQ(inspected_key_path(record.get()), nullptr);
    EXPECT_EQ(inspected_fingerprint(record.get()), other);
}

TEST(OperationRecord, ChallengeTakesACallbackOrTheAgentNeverBoth) {
    Record record = newRecord();
    int context = 0;
    EXPECT_EQ(tvl_set_ssh_challenge(nullptr, nullptr, nullptr, 0), 0);
    // Refused because a callback and the agent are asked for together; the next call is refused
    // because a callback needs a context.
    EXPECT_EQ(tvl_set_ssh_challenge(record.get(), answerNothing, &context, 1), 0);
    EXPECT_EQ(tvl_set_ssh_challenge(record.get(), answerNothing, nullptr, 0), 0);
    EXPECT_EQ(inspected_challenge(record.get())->magic, 0u) << "a refusal changes nothing";

    // Neither a callback nor the agent is a valid choice. It still marks the block with its magic
    // number, which sets it apart from one that was never configured.
    ASSERT_EQ(tvl_set_ssh_challenge(record.get(), nullptr, nullptr, 0), 1);
    const TVLChallenge* block = inspected_challenge(record.get());
    EXPECT_EQ(block->magic, TVL_CHALLENGE_MAGIC);
    EXPECT_EQ(block->callback, nullptr);
    EXPECT_EQ(block->use_agent, 0);

    // Any nonzero choice is meant to read as 1, here shown with 5. The pointer taken earlier sees
    // the change because the block is updated in place.
    ASSERT_EQ(tvl_set_ssh_challenge(record.get(), nullptr, nullptr, 5), 1);
    EXPECT_EQ(block->use_agent, 1);

    // Choosing a callback also switches the agent off again, so the two never stand side by side,
    // and the round count is still 0.
    ASSERT_EQ(tvl_set_ssh_challenge(record.get(), answerNothing, &context, 0), 1);
    EXPECT_EQ(block->callback, &answerNothing);
    EXPECT_EQ(block->context, &context);
    EXPECT_EQ(block->use_agent, 0);
    EXPECT_EQ(block->rounds, 0u);
}
