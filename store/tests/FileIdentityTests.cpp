/*
 * Checks how a file's identity is stored as JSON and when two identities differ. The first test
 * builds a stat by hand to reach extreme values; the second uses real files, a rename and a
 * symbolic link.
 */
#include "store/FileIdentity.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

TEST(FileIdentity, JsonKeepsEveryBitOfTheDevice) {
    // A 64-bit dev_t with the top bit set stays whole, as a negative number.
    struct stat status {};
    // As a signed 64-bit number this is -2^63 + 0x123, that is -9223372036854775808 + 291 =
    // -9223372036854775517.
    status.st_dev = 0x8000'0000'0000'0123u;
    // The largest unsigned 64-bit value; going through a signed or floating-point number would
    // change the digits expected below.
    status.st_ino = 18446744073709551615u;
    status.st_ctim = {1'700'000'000, 999'999'999};
    const FileIdentity identity = FileIdentity::of(status);
    EXPECT_EQ(identity.device, -9223372036854775517);
    const std::string text = R"({"device":-9223372036854775517,"inode":18446744073709551615,)"
                             R"("changed":1700000000,"nanos":999999999})";
    EXPECT_EQ(nlohmann::ordered_json(identity).dump(), text);
    EXPECT_EQ(nlohmann::ordered_json::parse(text).get<FileIdentity>(), identity);
    // A missing nanos and a fractional one are both refused rather than read as zero or rounded.
    EXPECT_ANY_THROW(
        nlohmann::ordered_json::parse(R"({"device":1,"inode":2,"changed":3})").get<FileIdentity>());
    EXPECT_ANY_THROW(
        nlohmann::ordered_json::parse(R"({"device":1,"inode":2,"changed":3,"nanos":0.5})")
            .get<FileIdentity>());
}

TEST(FileIdentity, ChangesWithTheItemAndNamesLinksThemselves) {
    testing::TemporaryFolder folder;
    const std::string file = folder.file("file");
    std::ofstream(file) << "one";
    const FileIdentity before = FileIdentity::atPath(file);
    EXPECT_EQ(FileIdentity::atPath(file), before);
    // An item put in its place under the same name is another item.
    std::ofstream(folder.file("replacement")) << "one";
    // Both files exist until the rename, so they have different inodes although name and contents
    // are the same.
    std::rename(folder.file("replacement").c_str(), file.c_str());
    EXPECT_NE(FileIdentity::atPath(file), before);

    ASSERT_EQ(symlink(file.c_str(), folder.file("link").c_str()), 0);
    // Equal inodes here would mean that atPath had followed the link to its target.
    EXPECT_NE(FileIdentity::atPath(folder.file("link")).inode, FileIdentity::atPath(file).inode);
    try {
        FileIdentity::atPath(folder.file("missing"));
        ADD_FAILURE() << "no error";
    } catch (const TervalaneError& error) {
        EXPECT_EQ(error, TervalaneError::localIO(ENOENT));
    }
}

} // namespace
} // namespace tervalane
