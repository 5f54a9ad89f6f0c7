// Kept here rather than in the store, which holds no remote-edit records of
// its own: the read, the comparison, the final check and the removal run in
// one turn of the store's executor, so no other store work comes between.
#include "platform/Bytes.h"
#include "remote-edit/RemoteEdit.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"

namespace tervalane {

void RemoteEdit::removeTrashedRemoteEdit(SiteStore& store, const RemoteEdit& edit) {
    const auto changed = [] {
        return StoreFailure(StoreFailure::Case::editChanged);
    };
    if (edit.uploadReplacement.value_or(false))
        throw changed();
    store.perform([&] {
        const std::string id = edit.id().text();
        const std::optional<Bytes> payload = store.record(recordKind::edit, id);
        if (!payload)
            throw changed();
        std::optional<RemoteEdit> stored;
        try {
            stored = nlohmann::ordered_json::parse(textView(*payload)).get<RemoteEdit>();
        } catch (const std::exception&) {
            throw changed();
        }
        if (!stored->hasSameSavedState(edit))
            throw changed();
        edit.checkTrashRemoval();
        store.remove(recordKind::edit, id);
    });
}

} // namespace tervalane
