#include "store/FolderGrant.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"

namespace tervalane {

namespace {

constexpr std::string_view localRoot = "localRoot";

} // namespace

void SiteStore::saveFolder(const std::string& folder) {
    // The chosen folder is looked at before the store's executor, which a
    // stalled file system must not hold up.
    const FolderGrant grant = FolderGrant::create(folder);
    executor_.run(
        [&] { put(recordKind::grant, localRoot, bytesOf(nlohmann::ordered_json(grant).dump())); });
}

std::optional<std::string> SiteStore::restoreFolder() {
    const std::optional<FolderGrant> grant = executor_.run([&]() -> std::optional<FolderGrant> {
        std::optional<Bytes> payload = record(recordKind::grant, localRoot);
        if (!payload)
            return std::nullopt;
        return nlohmann::ordered_json::parse(*payload).get<FolderGrant>();
    });
    // Proven outside the executor, like the choice itself.
    if (!grant)
        return std::nullopt;
    return grant->activate();
}

} // namespace tervalane
