#pragma once

#include "platform/JsonCoding.h"
#include "transport/RemotePath.h"

#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// The durable description of one upload written under a hidden stage name in
// its target folder and only later renamed to its target. Owners save it
// inside their own records, beside a `publishing` flag of their own, before
// every server step a later attempt must know about, so an interrupted upload
// can be resumed, verified or recognised as already published. Nothing ever
// removes a stage from the server.
class StagedUpload {
public:
    static constexpr std::string_view stagePrefix = ".tervalane-upload-";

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
