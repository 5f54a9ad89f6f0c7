/*
 * Gives a recent server its identity, its menu text and its JSON form.
 */
#include "store/RecentEndpoint.h"

#include "platform/Unicode.h"
#include "store/RecordCoding.h"

namespace tervalane {

std::string RecentEndpoint::id() const {
    // Lower-casing makes "Host.example" and "host.example" one entry, while label() keeps the
    // spelling as stored.
    return std::string(mode.rawValue()) + "|" + unicode::lowercased(host) + "|" +
           std::to_string(port);
}

std::string RecentEndpoint::label() const {
    return host + ":" + std::to_string(port) + " (" + std::string(mode.rawValue()) + ")";
}

void to_json(nlohmann::ordered_json& json, const RecentEndpoint& endpoint) {
    json = nlohmann::ordered_json::object();
    json["mode"] = endpoint.mode;
    json["host"] = endpoint.host;
    json["port"] = endpoint.port;
}

void from_json(const nlohmann::ordered_json& json, RecentEndpoint& endpoint) {
    const nlohmann::ordered_json& mode = json::requiredMember(json, "mode", "a transfer protocol");
    // Mode and port are looked up before the endpoint is changed, so a missing one leaves it
    // untouched.
    const std::int64_t port = json::requiredInt64(json, "port");
    endpoint.mode = mode.get<TransferProtocol>();
    endpoint.host = json::requiredString(json, "host");
    endpoint.port = port;
}

} // namespace tervalane
