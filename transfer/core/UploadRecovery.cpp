/*
 * Completes an upload that stopped at publication, and stores what that needs as JSON. Finishing
 * first checks the server and the source path, then opens the local file below the granted folder,
 * and last hands the descriptor and a source check to the staged upload. The local file stays open
 * throughout, so the checks and the staged upload work on the same file even if its path is given
 * to another one.
 */
#include "transfer/core/UploadRecovery.h"

#include "store/RecordCoding.h"
#include "transfer/core/UploadSourceOpening.h"
#include "transport/TervalaneError.h"

#include <sys/stat.h>

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

} // namespace

void UploadRecovery::finish(const Connection& connection, CancellationToken& token,
                            const StagedUpload::BeforePublish& beforePublish) const {
    if (!endpoint.matches(connection))
        fail(TervalaneError::Case::invalidStage);
    // An empty path would name no file, and the upper bound limits how many folders a stored
    // record can make the open walk through.
    if (source.empty() || source.size() > deepestSource)
        fail(TervalaneError::Case::invalidStage);
    // No access to start or stop on Linux: activation only proves the folder.
    const std::string folder = root.activate();
    const platform::FileDescriptor file = openUploadSource(folder, source, root.inode);
    // Looks at the open descriptor and not at the path. A replaced type, identity or size ends the
    // finish as a changed source; a failing fstat is treated the same way.
    const auto checkSource = [&] {
        struct stat status;
        if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            FileIdentity::of(status) != identity || status.st_size != size)
            fail(TervalaneError::Case::changedSource);
    };
    remote.finish(connection, file.get(), size, publishing, token, checkSource, beforePublish);
}

void to_json(Json& json, const UploadRecovery& recovery) {
    json = Json::object();
    json["endpoint"] = recovery.endpoint;
    json["root"] = recovery.root;
    json["source"] = recovery.source;
    json["identity"] = recovery.identity;
    json["size"] = recovery.size;
    json["remote"] = recovery.remote;
    json["publishing"] = recovery.publishing;
    json["singleFile"] = recovery.singleFile;
}

void from_json(const Json& json, UploadRecovery& recovery) {
    recovery.endpoint =
        json::requiredMember(json, "endpoint", "an endpoint").get<TransferRecord::Endpoint>();
    recovery.root = json::requiredMember(json, "root", "a folder grant").get<FolderGrant>();
    std::optional<std::vector<std::string>> source = json::optionalStrings(json, "source");
    // The reader reports an absent array as none, but this key is required, so absence becomes a
    // decoding error here.
    if (!source)
        json::fail("source", "an array of strings");
    recovery.source = std::move(*source);
    recovery.identity =
        json::requiredMember(json, "identity", "a file identity").get<FileIdentity>();
    recovery.size = json::requiredInt64(json, "size");
    recovery.remote = json::requiredMember(json, "remote", "a staged upload").get<StagedUpload>();
    recovery.publishing = json::requiredBool(json, "publishing");
    recovery.singleFile = json::requiredBool(json, "singleFile");
}

} // namespace tervalane
