/*
 * Formats upload item numbers as fixed-width record ids and reads a batch's id and state from
 * JSON.
 */
#include "store/UploadBatch.h"

#include "platform/JsonCoding.h"

#include <cstdio>
#include <stdexcept>

namespace tervalane {

std::string UploadBatch::itemRecordID(std::uint32_t number) {
    if (number > 99'999'999)
        throw std::out_of_range("an upload item number has at most eight digits");
    // Eight digits and the closing NUL; the range check guarantees the fit, so 42 becomes
    // "00000042".
    char text[9];
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(number));
    return text;
}

void from_json(const nlohmann::ordered_json& json, UploadBatch& batch) {
    std::optional<Uuid> id = Uuid::parse(json::requiredString(json, "id"));
    if (!id)
        json::fail("id", "a UUID");
    batch.id = *id;
    batch.state = json::requiredString(json, "state");
}

} // namespace tervalane
