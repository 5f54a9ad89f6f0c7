/*
 * Turns a selection of local files and folders into a stored upload batch. The selection is walked
 * depth first into a flat list in which each folder precedes its contents and items refer to their
 * parent by number. The caller's overrides and review results are then applied to that list, and
 * the batch and its items go to the store in one call at the end, so a failed check or walk stores
 * nothing. Below the root, folders are opened one component at a time from their parent's
 * descriptor, without following links.
 */
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "platform/StandardizedPath.h"
#include "platform/Unicode.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "transfer/core/UploadBatch.h"
#include "transport/AsLocalIO.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace tervalane {

namespace {

using platform::FileDescriptor;
using Case = TervalaneError::Case;
using Json = nlohmann::ordered_json;

// Counted from a selected item, which is level 0; level 128 is still accepted. This also bounds
// the recursion of entry(), which keeps a folder open per level.
constexpr int deepestLevel = 128;
constexpr std::string_view ownNamePrefix = ".tervalane-";

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

// Expects an absolute, standardized path, as the first character is skipped as the slash. "/a/b"
// gives "a" and "b"; "/" gives no components.
std::vector<std::string> componentsOf(const std::string& standardized) {
    std::vector<std::string> components;
    std::size_t start = 1;
    while (start < standardized.size()) {
        const std::size_t end = std::min(standardized.find('/', start), standardized.size());
        components.push_back(standardized.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string joinedDirectory(const std::vector<std::string>& components) {
    std::string directory;
    for (const std::string& component : components)
        directory += "/" + component;
    return directory.empty() ? "/" : directory;
}

// O_NOFOLLOW makes a link fail and O_DIRECTORY anything else that is not a folder. A call
// interrupted by a signal is repeated.
FileDescriptor openFolderAt(int folder, const std::string& name) {
    int descriptor;
    do
        descriptor =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw TervalaneError::localIO(errno);
    return FileDescriptor(descriptor);
}

// The entry itself, never a link's target.
struct stat entryStatus(int folder, const std::string& name) {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw TervalaneError::localIO(errno);
    return status;
}

bool sameState(const struct stat& a, const struct stat& b) {
    return FileIdentity::of(a) == FileIdentity::of(b);
}

// Names in the code-point order of their canonical compositions.
std::vector<std::string> sortedNames(int folder) {
    // The composed form is only the sort key; the names returned are spelled as read, since they
    // are used to open the entries. Names with equal keys are ordered by that spelling, so the
    // result does not depend on the listing order.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (std::string& name : asLocalIO([&] { return platform::folderEntryNames(folder); })) {
        std::string key = unicode::nfc(name);
        keyed.emplace_back(std::move(key), std::move(name));
    }
    // UTF-8 byte order is code-point order.
    std::ranges::sort(keyed);
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& [key, name] : keyed)
        names.push_back(std::move(name));
    return names;
}

// The strict walk of the selection into items.
class Capture {
public:
    // The root descriptor is borrowed and token and eachItem are kept by reference, so all three
    // must outlive the capture.
    Capture(int root, std::vector<std::string> rootComponents, FTPFilenameEncoding encoding,
            CancellationToken& token, const std::function<void()>& eachItem)
        : root_(root), rootComponents_(std::move(rootComponents)), encoding_(encoding),
          token_(token), eachItem_(eachItem) {}

    // An item's number is its index here, so items may only be appended while the walk runs.
    // prepare() may put a folder item in first, and the walk then numbers from 1.
    std::vector<UploadBatch::Item> items;

    // One selected item, by its path as given.
    void selected(const std::string& path, std::optional<std::int64_t> parent) {
        poll(0);
        std::vector<std::string> source = belowRoot(path);
        for (const std::string& component : source)
            RemotePath::validate(component);
        // The components between the root and the item are opened without
        // following links; a link among them is refused like the item's own.
        FileDescriptor folder;
        // For "photos/2024/a.jpg" the loop opens "photos" and "2024" and leaves the last component
        // to entry(). current only borrows the descriptor that folder owns; each level is opened
        // from the previous one before folder is replaced.
        int current = root_;
        for (std::size_t index = 0; index + 1 < source.size(); ++index) {
            folder = openBelow(current, source[index]);
            current = folder.get();
        }
        entry(current, std::move(source), parent, 0);
    }

    // The entry name in the folder open as folder; source ends with name.
    void entry(int folder, std::vector<std::string> source, std::optional<std::int64_t> parent,
               int depth) {
        const std::string name = source.back();
        // Taken before the folder is opened, as the reference for both comparisons below.
        const struct stat status = entryStatus(folder, name);
        // A link, socket, pipe or device ends the whole preparation; it is not skipped.
        if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
            fail(Case::unsafeName);

        UploadBatch::Item item;
        item.number = static_cast<std::int64_t>(items.size());
        item.parent = parent;
        item.source = source;
        item.identity = FileIdentity::of(status);
        item.size = status.st_size;
        item.isDirectory = S_ISDIR(status.st_mode);
        item.name = encoding_.spellingForLocalName(name);
        // Kept apart because item is moved away, and the recursion can reallocate items, which
        // would break a reference into it.
        const std::int64_t number = item.number;
        items.push_back(std::move(item));
        if (!S_ISDIR(status.st_mode))
            return;

        const FileDescriptor opened = openFolderAt(folder, name);
        // The name could have come to mean another folder between the status call and the open;
        // this ties the opened folder to the recorded identity.
        if (!sameState(asLocalIO([&] { return platform::statusOf(opened.get()); }), status))
            fail(Case::changedSource);
        for (const std::string& child : sortedNames(opened.get())) {
            poll(depth + 1);
            std::vector<std::string> childSource = source;
            childSource.push_back(child);
            RemotePath::validate(child);
            entry(opened.get(), std::move(childSource), number, depth + 1);
        }
        // Entries added, removed or renamed while the folder was walked
        // change its status-change time.
        struct stat after;
        // Looked up by name again, so a folder that was moved away or replaced at this path is
        // noticed too.
        if (::fstatat(folder, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameState(after, status))
            fail(Case::changedSource);
    }

private:
    // Runs before each item is added, so exactly itemLimit items fit, the folder item from
    // prepare() included. Cancellation is checked first, and eachItem has already run when a limit
    // ends the walk.
    void poll(int depth) {
        if (token_.isCancelled())
            fail(Case::cancelled);
        if (eachItem_)
            eachItem_();
        if (static_cast<std::int64_t>(items.size()) >= UploadBatch::itemLimit ||
            depth > deepestLevel)
            fail(Case::listingTooLarge);
    }

    // The components below the root of a path, as given; the path must lie
    // strictly below the root.
    std::vector<std::string> belowRoot(const std::string& path) const {
        if (!path.starts_with('/'))
            fail(Case::unsafeName);
        std::vector<std::string> components = componentsOf(platform::standardizedPath(path));
        // Whole components are compared: with the root "/home/a", "/home/a/x" gives "x",
        // "/home/ab/x" is refused despite the common beginning, and "/home/a" itself is refused by
        // its length.
        if (components.size() <= rootComponents_.size() ||
            !std::equal(rootComponents_.begin(), rootComponents_.end(), components.begin()))
            fail(Case::unsafeName);
        return {components.begin() + static_cast<std::ptrdiff_t>(rootComponents_.size()),
                components.end()};
    }

    static FileDescriptor openBelow(int folder, const std::string& name) {
        try {
            return openFolderAt(folder, name);
        } catch (const TervalaneError&) {
            // The failed open reports a link as a plain I/O error; this second look turns it into
            // unsafeName. Other failures pass through unchanged, unless the status call fails too
            // and its error takes over.
            if (S_ISLNK(entryStatus(folder, name).st_mode))
                fail(Case::unsafeName);
            throw;
        }
    }

    int root_;
    std::vector<std::string> rootComponents_;
    FTPFilenameEncoding encoding_;
    CancellationToken& token_;
    const std::function<void()>& eachItem_;
};

void refuseOwnName(std::string_view name) {
    if (name.starts_with(ownNamePrefix))
        fail(Case::unsafeName);
}

} // namespace

UploadBatch UploadBatch::prepare(
    const std::vector<std::string>& sources, const std::string& root, const RemotePath& destination,
    const std::optional<std::string>& name, bool keepBoth, const Connection& connection,
    SiteStore& store, CancellationToken& token, std::optional<ExistingFile> replacement,
    const std::optional<std::string>& singleName, std::optional<ExistingFolder> folderCollision,
    const std::optional<FileIdentity>& reviewedLocal,
    const std::optional<RemoteEntry>& reviewedRemote, const std::function<void()>& eachItem) {
    if (sources.empty())
        fail(Case::unsafeName);
    if (!root.starts_with('/'))
        fail(Case::unsafeName);
    // Sources are matched against the root as given; the folder itself is
    // resolved once, so links above it (a linked home folder) are allowed.
    const std::string givenRoot = platform::standardizedPath(root);
    const std::string resolvedRoot = platform::realPath(givenRoot);
    FolderGrant grant = FolderGrant::create(resolvedRoot);

    UploadBatch batch;
    batch.id = Uuid::random();
    batch.created = Date::now();
    batch.site = connection.host();
    std::vector<std::string> target = destination.components();
    if (name) {
        // The program's own hidden names are never a user's choice.
        refuseOwnName(*name);
        target.push_back(*name);
    }
    // With a name, this is the folder to be created: "/srv" and "photos" give "/srv/photos". The
    // plan below keeps the destination without the name.
    batch.directory = joinedDirectory(RemotePath(target).components());
    batch.state = "Queued";
    batch.details = "Ready to upload";
    batch.plan = Plan{TransferRecord::Endpoint(connection),
                      grant,
                      destination.components(),
                      keepBoth,
                      replacement,
                      folderCollision};

    const FileDescriptor rootFolder =
        asLocalIO([&] { return platform::openFolderNoFollow(resolvedRoot); });
    // Sources are matched by the given root but read through the resolved one: if "/home/u" links
    // to "/data/u", the source "/home/u/a" is opened as "a" inside "/data/u".
    Capture capture(rootFolder.get(), componentsOf(givenRoot), connection.filenameEncoding(), token,
                    eachItem);
    // Must come before the walk, because the sources below name this folder as parent 0.
    if (name) {
        Item folder;
        folder.isDirectory = true;
        folder.name = *name;
        capture.items.push_back(std::move(folder));
    }
    for (const std::string& source : sources)
        capture.selected(source, name ? std::optional<std::int64_t>(0) : std::nullopt);

    std::vector<Item>& items = capture.items;
    // A source's own item precedes its contents, so a single source is at index 0, or at 1 behind
    // the named folder. Only its name is replaced below; source still holds the local path.
    const std::size_t first = name ? 1 : 0;
    if (singleName) {
        if (sources.size() != 1)
            fail(Case::invalidStage);
        RemotePath::validate(*singleName);
        refuseOwnName(*singleName);
        items[first].name = *singleName;
    }
    // A review covers one file, so a folder, several items or a named folder in front fail here,
    // as does a file whose identity has changed since. Afterwards the item carries either the
    // reviewed remote entry or the mark that there was none.
    if (reviewedLocal) {
        if (items.size() != 1 || items.front().isDirectory ||
            items.front().identity != reviewedLocal)
            fail(Case::changedSource);
        items.front().reviewedFile = reviewedRemote;
        items.front().reviewedAbsent = !reviewedRemote.has_value();
    }

    // One row for the batch and one per item: a selected folder holding two files gives four rows.
    std::vector<RecordWrite> rows{
        {std::string(recordKind::upload), batch.id.text(), bytesOf(Json(batch).dump())}};
    const std::string itemKind = recordKind::uploadItems(batch.id);
    for (const Item& item : items)
        rows.push_back({itemKind, itemRecordID(item.number), bytesOf(Json(item).dump())});
    store.writeWork(rows);
    return batch;
}

} // namespace tervalane
