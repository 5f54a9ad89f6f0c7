#include "store/RecentEndpoint.h"

#include "platform/JsonCoding.h"
#include "platform/Unicode.h"

namespace tervalane {

std::string RecentEndpoint::id() const {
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
    const nlohmann::ordered_json* mode = json::member(json, "mode");
    if (!mode)
        json::fail("mode", "a transfer protocol");
    const std::optional<std::int64_t> port = json::optionalInt64(json, "port");
    if (!port)
        json::fail("port", "an integer");
    endpoint.mode = mode->get<TransferProtocol>();
    endpoint.host = json::requiredString(json, "host");
    endpoint.port = *port;
}

} // namespace tervalane
