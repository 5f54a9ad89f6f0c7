#include "transfer/core/SafeDownload.h"

#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/StandardizedPath.h"
#include "platform/Uuid.h"
#include "transport/AsLocalIO.h"
#include "transport/TervalaneError.h"

#include <optional>
#include <system_error>

namespace tervalane::SafeDownload {

namespace {

using platform::FileDescriptor;

constexpr int inspectionTimeoutMilliseconds = 60000;

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

// Our temporary names begin with ".tervalane-"; a server file named like one
// could otherwise be published under a name our own clean-up treats as ours.
void checkName(const std::string& name) {
    RemotePath::validate(name);
    if (name.starts_with(".tervalane-"))
        fail(TervalaneError::Case::unsafeName);
}

std::string partialName() {
    return ".tervalane-partial-" + ascii::lowercased(Uuid::random().text());
}

// The folder as given, made standard by text alone; it must already be the
// resolved path, so that no link in it can be swapped during the download.
std::string standardizedFolder(const std::string& directory) {
    if (!directory.starts_with('/'))
        fail(TervalaneError::Case::invalidStage);
    return platform::standardizedPath(directory);
}

// Whether resolving links changes nothing. A folder that cannot be resolved
// counts as resolved here, so that opening it reports why.
bool isResolved(const std::string& folder) {
    try {
        return platform::realPath(folder) == folder;
    } catch (const std::system_error&) {
        return true;
    }
}

} // namespace

void run(const std::string& directory, const std::string& name, std::int64_t expected,
         const CancellationToken& cancellation, const Receive& receive,
         const Revalidate& revalidate, const DidPublish& didPublish) {
    checkName(name);
    if (expected < 0)
        fail(TervalaneError::Case::unknownSize);
    const std::string folderPath = standardizedFolder(directory);
    if (!isResolved(folderPath))
        fail(TervalaneError::Case::invalidStage);

    // Declared in this order so the partial closes before the folder.
    const FileDescriptor folder =
        asLocalIO([&] { return platform::openFolderNoFollow(folderPath); });
    if (asLocalIO([&] { return platform::existsAt(folder.get(), name); }))
        fail(TervalaneError::Case::destinationExists);

    const std::string partialFile = partialName();
    const FileDescriptor partial =
        asLocalIO([&] { return platform::createExclusiveAt(folder.get(), partialFile, 0600); });
    // On every way out, published or not: the partial name goes only while it
    // is still the file we made (after the rename it no longer exists).
    struct Cleanup {
        int folder;
        const std::string& name;
        int file;
        ~Cleanup() { platform::unlinkIfSameFile(folder, name, file); }
    } cleanup{folder.get(), partialFile, partial.get()};

    if (cancellation.isCancelled())
        fail(TervalaneError::Case::cancelled);
    receive(partial.get());
    const struct stat received = asLocalIO([&] { return platform::statusOf(partial.get()); });
    if (received.st_size != expected)
        fail(TervalaneError::Case::changedSource);
    asLocalIO([&] { platform::syncDescriptor(partial.get()); });
    revalidate();

    // The folder must still be where it was, and the partial name still ours.
    if (!isResolved(folderPath) || !platform::isSameFileAtPath(folderPath, folder.get()))
        fail(TervalaneError::Case::invalidStage);
    if (cancellation.isCancelled())
        fail(TervalaneError::Case::cancelled);
    if (!platform::isSameFileAt(folder.get(), partialFile, partial.get()))
        fail(TervalaneError::Case::invalidStage);
    try {
        platform::renameNoReplaceAt(folder.get(), partialFile, name);
    } catch (const std::system_error& error) {
        if (error.code().value() == EEXIST)
            fail(TervalaneError::Case::destinationExists);
        throw TervalaneError::localIO(error.code().value());
    }
    if (didPublish)
        didPublish(folder.get(), partial.get());
    asLocalIO([&] { platform::syncDescriptor(folder.get()); });
}

void fetch(const RemoteEntry& listed, const RemotePath& parent, const std::string& directory,
           const Connection& connection, const CurlTransport& transport,
           CancellationToken& cancellation, const DidPublish& didPublish) {
    checkName(listed.name());
    const bool namesOnly = listed.namesOnly.value_or(false);
    const auto complete = [&](const RemoteEntry& entry) {
        return entry.namesOnly.value_or(false)
                   ? transport.inspectNamedEntry(entry, parent, connection, cancellation,
                                                 inspectionTimeoutMilliseconds)
                   : entry;
    };
    const RemoteEntry entry = complete(listed);
    if (entry.kind() == EntryKind::symbolicLink)
        fail(TervalaneError::Case::symbolicLink);
    if (entry.kind() != EntryKind::file || !entry.size())
        fail(TervalaneError::Case::unknownSize);
    const std::int64_t expected = *entry.size();
    const RemotePath path = entry.pathIn(parent);

    // Without a modification text the inspected size and time are the facts
    // the server file is held to.
    std::optional<CurlTransport::Inspection> inspected;
    if (!entry.modified()) {
        inspected =
            transport.inspect(path, connection, cancellation, false, inspectionTimeoutMilliseconds);
        if (inspected->size != expected)
            fail(TervalaneError::Case::changedSource);
    }
    const bool timeKnown = !inspected || inspected->modificationTime >= 0;

    // The entry first: a file that vanished is a changed source, not the
    // failed inspection of a missing file.
    const auto check = [&] {
        const std::optional<RemoteEntry> current =
            transport.currentEntry(entry, parent, connection, cancellation,
                                   namesOnly ? CurlTransport::FolderLook::listedOrNamesOnly
                                             : CurlTransport::FolderLook::listed);
        if (!current || !(complete(*current) == entry))
            fail(TervalaneError::Case::changedSource);
        if (inspected) {
            const CurlTransport::Inspection again = transport.inspect(
                path, connection, cancellation, false, inspectionTimeoutMilliseconds);
            if (again.size != inspected->size ||
                again.modificationTime != inspected->modificationTime)
                fail(TervalaneError::Case::changedSource);
        }
    };
    const auto receive = [&](int partial) {
        if (cancellation.isCancelled())
            fail(TervalaneError::Case::cancelled);
        transport.download(path, connection, expected, partial, 0, cancellation);
        if (timeKnown)
            return;
        // Nothing dates the file, so a change during the download could keep
        // its size: read it a second time and compare.
        if (cancellation.isCancelled())
            fail(TervalaneError::Case::cancelled);
        transport.compareContents(path, connection, partial, expected, cancellation);
    };

    check();
    run(directory, entry.name(), expected, cancellation, receive, check, didPublish);
}

} // namespace tervalane::SafeDownload
