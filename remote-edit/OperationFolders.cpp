/*
 * Handles the folders around a local operation: creating and syncing them, clearing them away,
 * naming the Trash quarantine and proving a trashed folder before its record goes. Paths are
 * derived from the edit folder and the operation's id, so a rerun arrives at the same places.
 */
#include "platform/FileSystem.h"
#include "platform/StandardizedPath.h"
#include "platform/Trash.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/AsLocalIO.h"
#include "transport/TervalaneError.h"

#include <unistd.h>

namespace tervalane {

namespace {

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

std::string RemoteEdit::prepareDirectory(const LocalLocation& location) const {
    const std::string file = localURL(location);
    const std::string edit = platform::standardizedPath(folder());
    std::string current = parentOf(file);
    asLocalIO([&] { platform::createFolders(current, 0700); });
    (void)directoryIdentity(current);
    // Syncs each folder from the file's parent up to the edit folder, so that newly created
    // entries survive a crash. For edit "/e" and file "/e/a/b/f" that is "/e/a/b", "/e/a" and
    // "/e".
    for (;;) {
        syncDirectory(current);
        if (platform::standardizedPath(current) == edit)
            return file;
        const std::string parent = parentOf(current);
        // The added slash keeps a sibling such as "/e2" from counting as inside "/e"; the first
        // test ends the climb at the top.
        if (parent == current || !current.starts_with(edit + "/"))
            throw TervalaneError(TervalaneError::Case::invalidStage);
        current = parent;
    }
}

void RemoteEdit::removeEmptyOperationDirectories(const Uuid& operation) const {
    std::string edit;
    try {
        edit = folder();
    } catch (const std::exception&) {
        return;
    }
    const std::string operations = edit + "/LocalOperations";
    const std::string own = operations + "/" + operation.text();
    // Deepest first, because rmdir removes only empty folders. Failures are ignored: a folder that
    // still holds something stays, as does LocalOperations while another operation has a folder in
    // it.
    for (const std::string& path : {own + "/Replacement", own + "/Snapshots", own, operations})
        (void)::rmdir(path.c_str());
}

// Lies beside the edit folder, so the move there is a rename within one parent. Both ids are in
// the name, which ties it to a single operation of a single copy.
std::string RemoteEdit::trashQuarantine(const LocalOperation& operation) const {
    return parentOf(folder()) + "/Tervalane Working Copy-" + id_.text() + "-" + operation.id.text();
}

// Requires a trash entry with an absolute receipt, then looks for the recorded files under that
// receipt. Identity and size are compared here, not the digest.
void RemoteEdit::checkTrashRemoval() const {
    if (!localOperation || localOperation->kind != LocalOperation::Kind::trash ||
        !localOperation->trashReceipt || !localOperation->trashReceipt->starts_with('/'))
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
    const LocalOperation& operation = *localOperation;
    const std::string edit = folder();
    const std::string quarantine = trashQuarantine(operation);
    rootMatches(operation.root, operation.trashReceipt);
    for (const LocalFileProof& proof : operation.files) {
        const RemoteEditFile file(localURL(proof.location, operation.trashReceipt));
        if (file.identity() != proof.identity || file.size() != proof.size)
            throw TervalaneError(TervalaneError::Case::changedSource);
        file.check();
    }
    // A folder back at either old path means local files remain there, so the record must not be
    // dropped.
    for (const std::string& path : {edit, quarantine})
        if (exists(path))
            throw RemoteEditManagementFailure::retained(path);
}

// Turns platform errors into the failures used here, keeping the system error code and giving an
// unavailable Trash its own case.
std::string RemoteEdit::nativeTrash(const std::string& item) {
    try {
        return platform::moveToTrash(item);
    } catch (const platform::TrashUnavailable&) {
        throw RemoteEditManagementFailure(
            RemoteEditManagementFailure::Case::nativeTrashUnavailable);
    } catch (const std::system_error& failure) {
        throw TervalaneError::localIO(failure.code().value());
    }
}

} // namespace tervalane
