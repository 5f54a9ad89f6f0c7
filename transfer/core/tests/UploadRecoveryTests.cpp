/*
 * Checks that an upload interrupted just before its final rename can be finished later from its
 * recovery record. The fixture delivers a local file to a test server, stops the delivery at the
 * checkpoint before the rename, and builds the record from what was saved there. One test finishes
 * it and expects the stage to become the target; the other alters the record or the source first
 * and expects an error with nothing renamed. Both run against a server that identifies its files
 * and one that does not, where finishing is refused because the stage cannot be proved to be ours.
 */
#include "StagedUploadSite.h"
#include "platform/FileSystem.h"
#include "testing/ChildProcess.h"
#include "transfer/core/UploadRecovery.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace staged_testing;
using Case = TervalaneError::Case;
using Names = std::vector<std::string>;

// Ends a delivery at the checkpoint before its rename.
struct StoppedBeforePublishing {};

class UploadRecoveryFinish : public ::testing::TestWithParam<ServerKind> {
protected:
    // The recovery record of `target`, a local file below the root whose
    // delivery stopped once its stage was verified and about to be renamed.
    UploadRecovery interrupted(const std::string& target, const std::string& contents) {
        const std::string path = root + "/docs/" + target;
        testing::writeTextFile(path, contents);
        const FileIdentity identity = FileIdentity::atPath(path);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::optional<StagedUpload> saved;
        try {
            // The last callback may run before the stage is ready to publish, so it keeps the
            // latest record and throws only when publishing is set. The exception leaves deliver
            // before the rename, with the stage still on the server.
            StagedUpload::deliver(
                site.folder(), target, std::nullopt, false, site.connection(), fd,
                static_cast<std::int64_t>(contents.size()), *CancellationToken::make(),
                [&] { EXPECT_EQ(FileIdentity::atPath(path), identity); },
                [&](const StagedUpload& record, bool publishing) {
                    saved = record;
                    if (publishing)
                        throw StoppedBeforePublishing{};
                });
            // Reached only if deliver returned normally, which means the checkpoint before the
            // rename did not stop it.
            ADD_FAILURE() << "the delivery published";
        } catch (const StoppedBeforePublishing&) {
        }
        ::close(fd);
        // An ASSERT cannot be used in a function that returns a value. The test therefore goes on
        // after a failure here, and value_or below supplies an empty stage so that the missing one
        // is not read.
        EXPECT_TRUE(saved);
        return {TransferRecord::Endpoint(site.connection()),
                FolderGrant::create(root),
                {"docs", target},
                identity,
                static_cast<std::int64_t>(contents.size()),
                saved.value_or(StagedUpload({}, {}, {})),
                true,
                true};
    }

    // The error of finishing, or nothing; counts the saves before the rename.
    std::optional<TervalaneError> finish(const UploadRecovery& recovery) {
        // Other exceptions are not caught and fail the test, so an empty result means that
        // finishing succeeded.
        try {
            recovery.finish(site.connection(), *CancellationToken::make(), [&] { ++saves; });
        } catch (const TervalaneError& error) {
            return error;
        }
        return std::nullopt;
    }

    bool identifying() const { return GetParam() == ServerKind::identifying; }

    // The server kind is the test parameter. The member order matters here as well: root is
    // resolved from the path of local, which must already exist.
    StagedUploadSite site{GetParam()};
    testing::TemporaryFolder local;
    std::string root = platform::realPath(local.path());
    int saves = 0;

    // The source files are written to docs, so the folder has to be there before interrupted is
    // called.
    void SetUp() override { fs::create_directory(root + "/docs"); }
};

TEST_P(UploadRecoveryFinish, PublishesTheVerifiedStageOfTheUnchangedSource) {
    const std::string contents = patternedBytes(200'000);
    const UploadRecovery recovery = interrupted("report.bin", contents);
    const std::string stage = recovery.remote.stage();
    // Before finishing, the stage is the sole entry in the server folder, and the target name does
    // not exist yet.
    ASSERT_EQ(site.names(), Names{stage});

    if (!identifying()) {
        // Without the server's identity nothing proves the stage is ours.
        EXPECT_EQ(finish(recovery), TervalaneError(Case::invalidStage));
        EXPECT_EQ(site.names(), Names{stage});
        return;
    }
    EXPECT_EQ(finish(recovery), std::nullopt);
    // The caller's save ran exactly once, which gives it the chance to record the state before the
    // rename.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(site.names(), Names{"report.bin"}) << "the stage is gone";
    EXPECT_EQ(testing::readTextFile(site.diskPath("report.bin")), contents);
}

TEST_P(UploadRecoveryFinish, RefusesAnotherServerOrSourceAndRenamesNothing) {
    // The change is applied after the interruption and before finishing. It gets the record and
    // the path of the local source, and alters one or the other.
    struct Refusal {
        const char* what;
        std::function<void(UploadRecovery&, const std::string& source)> change;
        TervalaneError expected;
    };
    // A grant that no longer activates: were it used, its error would show.
    const auto unusableRoot = [](UploadRecovery& recovery) {
        // Flipping one bit gives an inode that is certain to differ from the granted one. Cases
        // that use this show that their own check comes before the grant is touched.
        recovery.root.inode ^= 1;
    };
    // The chmod leaves the contents alone but changes the file's status time, which is enough to
    // count as a changed source. The link leads to the very same file and is still refused,
    // because links are not followed. The two long paths mark the limit: 257 components are
    // refused beforehand, while 256 pass that check and fail with ENOENT, as no folder "d" exists.
    const Refusal refusals[] = {
        {"touched after staging",
         [](UploadRecovery&, const std::string& source) {
             ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
         },
         TervalaneError(Case::changedSource)},
        {"replaced by a link to the same file",
         [](UploadRecovery&, const std::string& source) {
             fs::rename(source, source + ".moved");
             fs::create_symlink(fs::path(source).filename().string() + ".moved", source);
         },
         TervalaneError::localIO(ELOOP)},
        {"another user on the same host",
         [&](UploadRecovery& recovery, const std::string&) {
             recovery.endpoint.username = "someone-else";
             unusableRoot(recovery);
         },
         TervalaneError(Case::invalidStage)},
        {"257 source components",
         [&](UploadRecovery& recovery, const std::string&) {
             recovery.source = Names(257, "d");
             unusableRoot(recovery);
         },
         TervalaneError(Case::invalidStage)},
        {"256 source components are opened",
         [](UploadRecovery& recovery, const std::string&) { recovery.source = Names(256, "d"); },
         TervalaneError::localIO(ENOENT)},
        {"an unsafe component",
         [](UploadRecovery& recovery, const std::string&) {
             recovery.source = {"docs", ".."};
         },
         TervalaneError(Case::unsafeName)},
    };
    int index = 0;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // The refused stages stay on the shared server, so a fresh target name keeps the rounds
        // apart.
        const std::string target = "file" + std::to_string(index++) + ".bin";
        UploadRecovery recovery = interrupted(target, patternedBytes(5000));
        refusal.change(recovery, root + "/docs/" + target);
        // An unidentified stage is refused once the source is open.
        const bool checkedAfterOpening = refusal.expected.kind() == Case::changedSource;
        EXPECT_EQ(finish(recovery), checkedAfterOpening && !identifying()
                                        ? TervalaneError(Case::invalidStage)
                                        : refusal.expected);
        EXPECT_FALSE(fs::exists(site.diskPath(target))) << "nothing renamed";
        EXPECT_TRUE(fs::exists(site.diskPath(recovery.remote.stage()))) << "the stage stays";
    }
}

// Test name suffixes must be unique and may not contain blanks or hyphens, hence these plain
// words.
std::string nameOf(const ::testing::TestParamInfo<ServerKind>& info) {
    return info.param == ServerKind::identifying ? "FTPWithTLS" : "SFTP";
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadRecoveryFinish,
                         ::testing::Values(ServerKind::identifying, ServerKind::anonymous), nameOf);

} // namespace
} // namespace tervalane
