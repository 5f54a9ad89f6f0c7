#include "platform/Bytes.h"
#include "remote-edit/RemoteEdit.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "transfer/UploadRun.h"
#include "transport/TervalaneError.h"

// The three roads of one announced upload item: a folder is made and
// confirmed; a file goes through a hidden stage; a file that replaces a
// server file goes through an upload-replacement edit, which keeps the old
// file as a server backup. Each step that must not run twice is saved first.

namespace tervalane {

namespace {

using Case = TervalaneError::Case;
using Json = nlohmann::ordered_json;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

} // namespace

void UploadRun::transferFolder(Item& item, const RemotePath& parent, const RemotePath& target) {
    transport_.perform(CurlTransport::FileAction::createDirectory(target), connection_, token_);
    std::optional<RemoteEntry> made;
    for (const RemoteEntry& entry : list(parent))
        if (entry.name() == *item.actualName) {
            made = entry;
            break;
        }
    if (!made || made->kind() != EntryKind::directory)
        fail(Case::changedSource);
    item.serverIdentity = made->unique();
    folders_[item.number] = target;
    item.done = true;
    save(item);
}

void UploadRun::transferFile(Item& item, const RemotePath& parent, const RemotePath& target, int fd,
                             const std::optional<StageListing>& listed) {
    // A copy: every checkpoint replaces the item's stage.
    const std::optional<StagedUpload> previous = item.stage;
    StagedUpload::deliver(
        parent, *item.actualName, previous, item.publishing, connection_, fd, item.size, token_,
        [&] { checkSource(fd, item.identity); },
        [&](const StagedUpload& stage, bool publishing) {
            item.stage = stage;
            item.publishing = publishing;
            setStep(publishing ? "Publishing " + displayPath(target)
                               : "Staging " + displayPath(parent.appending(stage.stage())));
            save(item);
        },
        listed ? &*listed : nullptr);
    batch_.files += 1;
    item.done = true;
    save(item);
}

void UploadRun::transferReplacement(Item& item, const RemotePath& parent, const RemotePath& target,
                                    int fd) {
    const std::optional<Bytes> payload =
        store_.record(recordKind::uploadReplacement, item.editID->text());
    std::optional<RemoteEdit> record;
    if (!payload) {
        item.editID = Uuid::random();
        save(item);
        record = RemoteEdit::begin(*item.previousFile, parent, connection_, store_, token_,
                                   *item.editID, true)
                     .edit;
    } else {
        record = Json::parse(textView(*payload)).get<RemoteEdit>();
        if (record->id() != *item.editID || !record->uploadReplacement.value_or(false) ||
            !(record->original() == *item.previousFile) ||
            !record->endpoint().matches(connection_) || record->parent() != parent.components())
            fail(Case::invalidStage);
    }
    const auto sourceCheck = [&] {
        checkSource(fd, item.identity);
    };
    if (!item.workingReady.value_or(false)) {
        record->setWorkingSource(fd, item.size, token_, sourceCheck);
        item.workingReady = true;
        save(item);
    }
    if (!record->finished)
        record = record->publish(std::nullopt, connection_, store_, token_);
    transport_.compareContents(target, connection_, fd, item.size, token_);
    sourceCheck();
    batch_.files += 1;
    item.done = true;
    save(item);
    clearFinishedReplacement(item);
}

// A finished replacement's working copy is no longer needed. Only the folder
// the edit names inside the edits folder goes, removed on descriptors without
// following a link or leaving its file system; any failure leaves the rest.
void UploadRun::clearFinishedReplacement(const Item& item) {
    try {
        const std::optional<Bytes> payload =
            store_.record(recordKind::uploadReplacement, item.editID->text());
        if (!payload)
            return;
        const RemoteEdit record = Json::parse(textView(*payload)).get<RemoteEdit>();
        if (record.id() != *item.editID || !record.finished ||
            !record.uploadReplacement.value_or(false))
            return;
        record.removeEditFolder();
        store_.remove(recordKind::uploadReplacement, item.editID->text());
    } catch (const std::exception&) {
    }
}

} // namespace tervalane
