/*
 * Turns a failure kind and its payload into the message shown to the user. The factories and the
 * public constructor end in one private constructor, which builds the text once and stores it, so
 * reading the description later formats nothing.
 */
#include "remote-edit/RemoteEditManagementFailure.h"

#include <utility>

namespace tervalane {

namespace {

// The payload is inserted as it is, and its meaning depends on the kind: a whole message, a path
// or a folder name. The last two kinds ignore it.
std::string describe(RemoteEditManagementFailure::Case kind, const std::string& payload) {
    using Case = RemoteEditManagementFailure::Case;
    switch (kind) {
    case Case::unavailable:
        return payload;
    case Case::retained:
        return "The local operation could not be fully recorded. Files were kept at “" + payload +
               "”. Use Finish Local Recovery; review any changed or missing files before trying "
               "again.";
    case Case::exportedNeedsReview:
        return "A file was exported to “" + payload +
               "”, but Tervalane could not fully verify its final state. The file and working copy "
               "were kept. Inspect the exported file before using it; choose a different unused "
               "filename if you export again.";
    case Case::trashNeedsReview:
        return "Tervalane cannot verify the final location of “" + payload +
               "”. Its saved entry is kept. Look for this folder in the computer’s Trash and "
               "restore it before trying Finish Local Recovery again. No additional copy will be "
               "moved automatically.";
    case Case::recoveryRequired:
        return "This working copy has an interrupted local operation. Choose Finish Local Recovery "
               "in Remote Edits. Its files and server copies are kept.";
    // Leaves the switch for the return at the end, which also gives a value outside the
    // enumeration a message.
    case Case::nativeTrashUnavailable:
        break;
    }
    return "Moving a working copy to Trash needs the desktop Trash, which is not available. Its "
           "files and saved state were kept.";
}

} // namespace

// Members are initialised in the order the class declares them, so describe() must read payload_,
// which is already filled, and not the parameter, which has been moved from. Moving description_
// ahead of the other two in the class would break this.
RemoteEditManagementFailure::RemoteEditManagementFailure(Case kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

// The payload is empty here, so a kind that quotes one would show empty quotation marks; such
// kinds go through their factories.
RemoteEditManagementFailure::RemoteEditManagementFailure(Case kind)
    : RemoteEditManagementFailure(kind, {}) {}

// The braces in these factories call the private two-argument constructor, which works only while
// it is not marked explicit.
RemoteEditManagementFailure RemoteEditManagementFailure::unavailable(std::string message) {
    return {Case::unavailable, std::move(message)};
}

RemoteEditManagementFailure RemoteEditManagementFailure::retained(std::string path) {
    return {Case::retained, std::move(path)};
}

RemoteEditManagementFailure RemoteEditManagementFailure::exportedNeedsReview(std::string path) {
    return {Case::exportedNeedsReview, std::move(path)};
}

RemoteEditManagementFailure RemoteEditManagementFailure::trashNeedsReview(std::string name) {
    return {Case::trashNeedsReview, std::move(name)};
}

} // namespace tervalane
