#pragma once

#include "platform/JsonCoding.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

class RemoteEntry;
class StageListing;

// The durable description of one upload written under a hidden stage name in
// its target folder and only later renamed to its target. Owners save it
// inside their own records, beside a `publishing` flag of their own, before
// every server step a later attempt must know about, so an interrupted upload
// can be resumed, verified or recognised as already published. Nothing ever
// removes a stage from the server.
class StagedUpload {
public:
    static constexpr std::string_view stagePrefix = ".tervalane-upload-";

    // The caller's check that the local source is still the file it planned
    // to send; its error ends the operation unchanged.
    using SourceCheck = std::function<void()>;
    // Must have saved the record and the publishing flag durably when it
    // returns; its error ends the operation before the next server step.
    using Checkpoint = std::function<void(const StagedUpload& record, bool publishing)>;
    // Called once the complete stage is verified, right before its rename.
    using BeforePublish = std::function<void()>;

    // Memberwise; checks nothing, so a saved record always loads. The rules
    // are applied when the record is used.
    StagedUpload(std::vector<std::string> parent, std::string stage, std::string target,
                 std::string unique = {});

    // A stage name nobody else uses: the prefix and a new random UUID in lower case.
    static std::string newStageName();

    // The folder holding both the stage and the target; empty for the root.
    const std::vector<std::string>& parent() const { return parent_; }
    const std::string& stage() const { return stage_; }
    const std::string& target() const { return target_; }
    // The server's identity of the staged file; empty while unknown or unusable.
    const std::string& unique() const { return unique_; }

    StagedUpload identified(std::string unique) const;

    // Uploads `size` bytes of the descriptor (read with positional reads
    // only) as `target` in `parent` without ever writing under the target
    // name: into a new hidden stage, or into the stage of `previous`, the
    // record an earlier attempt saved with `publishing`. Nothing is removed
    // on the server; an abandoned stage stays under its hidden name.
    // `listed`, when given, is a listing of `parent` with hidden names taken
    // since anything was last sent there: it stands for the first look.
    // Blocks the calling thread; throws TervalaneError and the callbacks'
    // errors.
    static void deliver(const RemotePath& parent, const std::string& target,
                        const std::optional<StagedUpload>& previous, bool publishing,
                        const Connection& connection, int fd, std::int64_t size,
                        CancellationToken& token, const SourceCheck& checkSource,
                        const Checkpoint& checkpoint, const StageListing* listed = nullptr);

    // Proves the staged bytes are the source's beginning, sends the rest,
    // proves the whole stage, renames it to the target and proves the result
    // is the same file with the source's bytes. With `publishing`, a stage
    // that is gone means an earlier rename happened: only the target is
    // verified. Also the recovery path: it resumes from whatever the server
    // shows. Never writes under the target name before the verified rename.
    void finish(const Connection& connection, int fd, std::int64_t size, bool publishing,
                CancellationToken& token, const SourceCheck& checkSource,
                const BeforePublish& beforePublish) const;

    // finish() without `publishing` for a stage whose folder was just listed
    // with nothing sent to the stage since: that listing is the first look.
    void finishListed(const StageListing& listed, const Connection& connection, int fd,
                      std::int64_t size, CancellationToken& token, const SourceCheck& checkSource,
                      const BeforePublish& beforePublish) const;
    // finish() without `publishing` for a stage just made empty and seen
    // alone as `stage`, its identity carried by no entry of the listing that
    // showed both names free right before: that look is the first.
    void finishCreated(const RemoteEntry& stage, const Connection& connection, int fd,
                       std::int64_t size, CancellationToken& token, const SourceCheck& checkSource,
                       const BeforePublish& beforePublish) const;

    // Whether the record may be finished: invalidStage for an empty identity,
    // a stage name that is not ours or a hidden target; the path rules'
    // own errors for the three paths.
    void checkFinishable() const;
    RemotePath folderPath() const;
    RemotePath stagePath() const;
    RemotePath targetPath() const;

private:
    std::vector<std::string> parent_;
    std::string stage_;
    std::string target_;
    std::string unique_;
};

} // namespace tervalane

// Always the four keys "parent", "stage", "target" and "unique" in that order;
// reading needs all four with their types and ignores other keys.
template <> struct nlohmann::adl_serializer<tervalane::StagedUpload> {
    template <typename Json>
    static void to_json(Json& json, const tervalane::StagedUpload& record) {
        json = Json::object();
        json["parent"] = record.parent();
        json["stage"] = record.stage();
        json["target"] = record.target();
        json["unique"] = record.unique();
    }

    template <typename Json> static tervalane::StagedUpload from_json(const Json& json) {
        namespace coding = tervalane::json;
        const Json* parent = coding::member(json, "parent");
        if (!parent || !parent->is_array())
            coding::fail("parent", "an array of strings");
        std::vector<std::string> components;
        for (const Json& component : *parent) {
            if (!component.is_string())
                coding::fail("parent", "an array of strings");
            components.push_back(component.template get<std::string>());
        }
        return tervalane::StagedUpload(std::move(components), coding::requiredString(json, "stage"),
                                       coding::requiredString(json, "target"),
                                       coding::requiredString(json, "unique"));
    }
};
