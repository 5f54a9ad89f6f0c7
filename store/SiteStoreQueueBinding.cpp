#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"

namespace tervalane {

namespace {

[[noreturn]] void changedProfile() {
    throw TransferQueueFailure(TransferQueueFailure::Case::changedProfile);
}

} // namespace

void SiteStore::validateQueueBinding(const QueueResumeBinding& binding,
                                     const TransferRecord::Endpoint& endpoint) {
    perform([&] {
        std::optional<Bytes> payload = record(recordKind::site, binding.site.id.text());
        if (!payload)
            changedProfile();
        const SavedSite stored = decodedSavedSite(nlohmann::ordered_json::parse(*payload));
        // Every field counts, an absent optional one too.
        if (stored.sortedKeyEncoding() != binding.site.sortedKeyEncoding())
            changedProfile();
        if (!stored.canStorePassword())
            changedProfile();
        if (stored.mode != endpoint.mode || !sameHost(stored.host, endpoint.host) ||
            stored.port != endpoint.port || stored.username != endpoint.username ||
            stored.sshFingerprint != endpoint.pin)
            changedProfile();
    });
}

} // namespace tervalane
