/*
 * Runs a stored upload batch against one server and leaves it completed, paused, cancelled or
 * needing review. After the start checks, execute visits the items in number order and ends in
 * complete or, on a failure, in stop. A visit settles the server folder, the name and the opened
 * local source, saves that choice, then hands the item to one of the transfer methods. folders_
 * carries the server path of a folder item to the items inside it, so parents must come first.
 * save writes batch_ and one item together, while stop starts again from the stored batch.
 */
#include "transfer/UploadRun.h"

#include "platform/Bytes.h"
#include "platform/CanonicalTextSet.h"
#include "platform/Unicode.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transfer/core/StageLook.h"
#include "transfer/core/UploadCheckpoints.h"
#include "transfer/core/UploadSourceOpening.h"
#include "transport/MLSDTimestamp.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

// Running a planned upload batch item by item. Every decision is saved before
// the next step, so a run that stops anywhere continues on the next one from
// the same records: done items are passed over, a chosen name is kept, a
// file goes on from its stage and a replacement from its edit record.

namespace tervalane {

namespace {

using Case = TervalaneError::Case;
using Json = nlohmann::ordered_json;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

[[noreturn]] void invalidRecord() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

std::optional<RemoteEntry> named(const std::vector<RemoteEntry>& listing, const std::string& name) {
    for (const RemoteEntry& entry : listing)
        if (entry.name() == name)
            return entry;
    return std::nullopt;
}

std::optional<TransferQueueEntry> queueEntryOf(SiteStore& store, const Uuid& id) {
    return store.queueEntry(TransferQueueID{TransferQueueID::Direction::upload, id});
}

} // namespace

std::string displayPath(const RemotePath& path) {
    std::string text;
    for (const std::string& component : path.components())
        text += "/" + component;
    return text.empty() ? "/" : text;
}

// The batch is copied and changed freely, but the connection, store, token and both callbacks are
// kept by reference, so they must outlive the run.
UploadRun::UploadRun(const UploadBatch& batch, const Connection& connection, SiteStore& store,
                     CancellationToken& token, const UploadBatch::Update& update,
                     const std::function<void()>& saved)
    : batch_(batch), connection_(connection), store_(store), token_(token), update_(update),
      saved_(saved) {}

void UploadRun::startChecks() {
    // complete drops the plan, so a finished batch is refused here, as is one planned for another
    // endpoint.
    if (!batch_.plan || !batch_.plan->endpoint.matches(connection_))
        fail(Case::invalidStage);
    // A batch without a queue entry may run; an entry holds it back only when it asks for
    // something other than running.
    if (const std::optional<TransferQueueEntry> entry = queueEntryOf(store_, batch_.id))
        if (entry->desired != TransferQueueIntent::running)
            fail(Case::cancelled);
    if (token_.isCancelled())
        fail(Case::cancelled);
    root_ = batch_.plan->grant.activate();
    destination_ = RemotePath(batch_.plan->destination);
    const auto records = store_.records(recordKind::uploadItems(batch_.id));
    if (records.empty() || static_cast<std::int64_t>(records.size()) > UploadBatch::itemLimit)
        invalidRecord();
    for (std::size_t k = 0; k < records.size(); ++k) {
        Item item = Json::parse(textView(records[k].payload)).get<Item>();
        const auto number = static_cast<std::int64_t>(k);
        // Record k must hold item k, because parent numbers are used as indexes into items_. A
        // parent must also have a lower number: item 3 may name 0, 1 or 2, but not 3 or -1. That
        // keeps the index in range and means a folder is visited before anything inside it.
        if (item.number != number || records[k].id != UploadBatch::itemRecordID(number) ||
            (item.parent && (*item.parent < 0 || *item.parent >= number)))
            invalidRecord();
        items_.push_back(std::move(item));
    }
}

void UploadRun::execute() {
    // Kept outside the try blocks: a batch that fails these checks throws straight to the caller,
    // with its stored state and details untouched.
    startChecks();
    try {
        for (Item& item : items_) {
            if (token_.isCancelled())
                fail(Case::cancelled);
            visit(item);
        }
    } catch (...) {
        // stop rethrows, so after a failed item neither the later items nor complete run.
        stop(std::current_exception());
    }
    try {
        // Guarded separately so that a failure while finishing is recorded too. batch_ has lost
        // its plan by then, which is one reason stop works from the stored batch.
        complete();
    } catch (...) {
        stop(std::current_exception());
    }
}

void UploadRun::visit(Item& item) {
    RemotePath parent = destination_;
    if (item.parent) {
        const Item& folder = items_[static_cast<std::size_t>(*item.parent)];
        if (folder.skipped) {
            // Inside a skipped folder: passed over, not counted.
            if (!item.done) {
                // Marked skipped itself, so that the items inside it find a skipped parent in
                // turn: with folder 1 skipped, folder 2 inside it and file 3 inside folder 2 both
                // end here.
                item.done = item.skipped = true;
                save(item);
            }
            return;
        }
        // A folder's path is entered when the folder is made or, on a later run, when its done
        // record is passed. With neither, the saved items contradict each other.
        const auto path = folders_.find(*item.parent);
        if (path == folders_.end())
            invalidRecord();
        parent = path->second;
        if (!item.done) {
            // Splits the path into the containing folder and the last name, as /a/b/c into /a/b
            // and c. Paths in folders_ are built by appending a name to a parent, so there is a
            // last component to take.
            std::vector<std::string> above = parent.components();
            const std::string last = above.back();
            above.pop_back();
            if (!isStillFolder(folder, RemotePath(above), last))
                fail(Case::changedSource);
        }
    }
    if (item.done) {
        // A finished folder must enter its path again, since folders_ starts empty on each run.
        // The saved actualName is used because it may be a copy name instead of item.name.
        if (item.isDirectory && !item.skipped) {
            if (!item.actualName)
                invalidRecord();
            folders_[item.number] = parent.appending(*item.actualName);
        }
        return;
    }

    // Must be read before actualName is set below. The replacement rule is asked on the first
    // visit only, as on a later run the target may already hold the new file.
    const bool firstVisit = !item.actualName;
    std::optional<StageListing> listed;
    const std::optional<std::string> name = chooseName(item, parent, listed);
    if (!name)
        return;
    const RemotePath target = parent.appending(*name);
    // The descriptor stays open until the visit ends, so a file transfer reads the very file that
    // was checked, even if its path is renamed meanwhile.
    const platform::FileDescriptor source = openSource(root_, item.source, item.isDirectory);
    checkSource(source.get(), item.identity);
    if (firstVisit && item.previousFile && !replacementPermitted(item, source.get(), target)) {
        skipCounted(item);
        return;
    }

    token_.resetUploadProgress();
    if (item.isDirectory) {
        batch_.progressID.reset();
        batch_.activeName.reset();
        batch_.activeSize.reset();
    } else {
        batch_.progressID = Uuid::random();
        batch_.activeName = displayPath(target);
        batch_.activeSize = item.size;
    }
    batch_.state = "Uploading";
    setStep(displayPath(target));
    // Saved before the transfer changes anything on the server, so a later run knows this name: a
    // file goes on under it, while a folder found there makes chooseName pick another.
    item.actualName = *name;
    save(item);
    if (update_)
        update_(batch_);

    // chooseName sets previousFile and editID together and the save above kept them, so a resumed
    // replacement takes the same road again.
    if (item.isDirectory)
        transferFolder(item, parent, target);
    else if (item.previousFile && item.editID)
        transferReplacement(item, parent, target, source.get());
    else
        transferFile(item, parent, target, source.get(), listed);

    // Cleared in memory only; the next save writes this along with whatever it records.
    batch_.progressID.reset();
    batch_.activeName.reset();
    batch_.activeSize.reset();
    if (update_)
        update_(batch_);
}

// Each item looks at its folder afresh, so a change on the server between
// items is seen. The folder's entry alone proves it only by the folder's
// server identity: some servers describe a link alone as what it points to
// (proftpd's MLST and LSTAT), so "a folder" from a single look may be a link.
bool UploadRun::isStillFolder(const Item& folder, const RemotePath& above,
                              const std::string& name) const {
    // Without a recorded identity, being a directory is enough. With one, a different folder put
    // under the same name is rejected.
    const auto isOurs = [&](const RemoteEntry& entry) {
        return entry.kind() == EntryKind::directory &&
               (!folder.serverIdentity || entry.unique() == folder.serverIdentity);
    };
    if (folder.serverIdentity &&
        StageLook(transport_, above, connection_, token_).holding(name, isOurs))
        return true;
    const std::optional<RemoteEntry> listed = named(list(above), name);
    return listed && isOurs(*listed);
}

std::optional<std::string> UploadRun::chooseName(Item& item, const RemotePath& parent,
                                                 std::optional<StageListing>& listed) {
    // A name the server says is free decides as a listing without it would.
    const std::string& wanted = item.actualName ? *item.actualName : item.name;
    // A reviewed file has to be compared with its listing entry, so it cannot take this short way.
    // Returning here leaves listed empty, and transferFile then passes no first look.
    if (!item.reviewedFile && StageLook(transport_, parent, connection_, token_).absent(wanted))
        return wanted;
    // With hidden names, so that a hidden name is seen as taken and the
    // listing can serve as the staged upload's first look.
    const std::vector<RemoteEntry> listing = transport_.listWithHidden(parent, connection_, token_);
    listed.emplace(listing);
    const UploadBatch::Plan& plan = *batch_.plan;
    // The exact names decide whether a name is taken; occupied serves only to find a free copy
    // name.
    std::set<std::string> names;
    CanonicalTextSet occupied;
    for (const RemoteEntry& entry : listing) {
        names.insert(entry.name());
        occupied.insert(entry.name());
    }
    const auto copyName = [&] {
        return connection_.filenameEncoding().availableCopyName(item.name, occupied);
    };

    if (item.actualName) {
        // An earlier folder under that name may hold anything: never reused.
        if (item.isDirectory && names.contains(*item.actualName))
            return copyName();
        // A file keeps its saved name even when that name is taken, since the entry may be the
        // file it replaces or the result of an earlier run.
        return *item.actualName;
    }
    if (item.reviewedFile) {
        // Found by id, then compared as a whole, so an entry that kept its id but is otherwise
        // unequal counts as changed.
        const auto reviewed =
            std::find_if(listing.begin(), listing.end(),
                         [&](const RemoteEntry& e) { return e.id() == item.reviewedFile->id(); });
        if (reviewed == listing.end() || !(*reviewed == *item.reviewedFile))
            fail(Case::changedSource);
    } else if (item.reviewedAbsent.value_or(false) && names.contains(item.name)) {
        // The name was free when reviewed and is taken now, so the earlier decision no longer
        // fits.
        fail(Case::changedSource);
    }
    if (!names.contains(item.name) && !takenInAnotherCase(listing, item.name))
        return item.name;
    if (item.isDirectory) {
        // A folder rule, when set, overrides the general keepBoth, which then counts for files
        // alone.
        const bool keepBoth = plan.folderCollision
                                  ? *plan.folderCollision == UploadBatch::ExistingFolder::keepBoth
                                  : plan.keepBoth;
        if (keepBoth)
            return copyName();
    } else {
        // Only an exact name can be replaced. If "Readme" is wanted and an FTP folder holds just
        // "README", nothing is found here, and the item gets a copy name or is skipped.
        const std::optional<RemoteEntry> existing = named(listing, item.name);
        if (existing && existing->kind() == EntryKind::file && plan.replacement &&
            rule(*plan.replacement)) {
            // Only a candidate so far: visit asks the rule once the source is open, and neither
            // field is saved before that.
            item.previousFile = existing;
            item.editID = Uuid::random();
            return item.name;
        }
        if (plan.keepBoth)
            return copyName();
    }
    // The folder the batch makes itself must be new.
    if (!item.identity)
        fail(Case::destinationExists);
    skipCounted(item);
    // No name tells visit that the item is already settled and saved.
    return std::nullopt;
}

bool UploadRun::takenInAnotherCase(const std::vector<RemoteEntry>& listing,
                                   const std::string& name) const {
    // An FTP server may compare names without case (Windows, or a folder on
    // such a volume): an upload there would replace the other file silently.
    // SFTP keeps exact names; its rename refuses a taken target anyway.
    if (connection_.transport() == TransferProtocol::sftp)
        return false;
    // Both sides are lowercased and then normalized, so "Photo.JPG" and "photo.jpg" meet as
    // "photo.jpg".
    const std::string folded = unicode::nfc(unicode::lowercased(name));
    return std::ranges::any_of(listing, [&](const RemoteEntry& entry) {
        return unicode::nfc(unicode::lowercased(entry.name())) == folded;
    });
}

// Compares the open local file with the server file from the listed values, and asks the server
// only when the rule needs one that is lacking. It relies on previousFile and the plan's
// replacement being set, as they are when chooseName offers a candidate.
bool UploadRun::replacementPermitted(const Item& item, int fd, const RemotePath& target) {
    const std::optional<FileReplacementRule> policy = rule(*batch_.plan->replacement);
    if (!policy || *policy == FileReplacementRule::always)
        return true;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw TervalaneError::localIO(errno);
    const std::int64_t incomingSize = status.st_size;
    const Date incomingTime = Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) +
                                                    status.st_mtim.tv_nsec / 1e9);
    std::optional<std::int64_t> existingSize = item.previousFile->size();
    std::optional<Date> existingTime;
    if (item.previousFile->modified())
        existingTime = DirectoryListing::modificationDate(*item.previousFile->modified());

    // Under newerOrDifferentSize, sizes of 10 and 12 settle the matter whatever the times are, so
    // a missing time is not worth a server request.
    const bool decidedBySize = *policy == FileReplacementRule::newerOrDifferentSize &&
                               existingSize && *existingSize != incomingSize;
    // Otherwise only values the rule uses count as missing: differentSize does without a time, and
    // newer without a size.
    const bool inspect =
        !decidedBySize && ((*policy != FileReplacementRule::differentSize && !existingTime) ||
                           (*policy != FileReplacementRule::newer && !existingSize));
    if (inspect) {
        const CurlTransport::Inspection inspected =
            transport_.inspect(target, connection_, token_, true, 60000);
        // A listed size must still hold, or the decision would mix two states of the file. A
        // negative size passes as unknown only where none was listed.
        if (existingSize && inspected.size != *existingSize)
            fail(Case::changedSource);
        if (inspected.size >= 0)
            existingSize = inspected.size;
        // A time from the listing is kept in preference to the inspected one.
        if (!existingTime && inspected.modificationTime >= 0)
            existingTime = Date::fromUnixSeconds(static_cast<double>(inspected.modificationTime));
    }
    return permits(*policy, incomingSize, existingSize, incomingTime, existingTime);
}

// The count rises before the save so that it and the item go into one checkpoint. It stays unset
// until the first skip, which lets complete leave its sentence out.
void UploadRun::skipCounted(Item& item) {
    item.done = item.skipped = true;
    batch_.skipped = batch_.skipped.value_or(0) + 1;
    save(item);
}

void UploadRun::complete() {
    batch_.state = "Completed";
    batch_.plan.reset();
    // Finished file transfers raise this count, folders do not, and it carries on over resumed
    // runs. With 3 files and 2 skips the text reads "Uploaded and verified 3 files. Skipped 2
    // existing items."
    batch_.details = "Uploaded and verified " + std::to_string(batch_.files) + " files.";
    if (batch_.skipped)
        batch_.details += " Skipped " + std::to_string(*batch_.skipped) + " existing items.";
    batch_.lastStep.reset();
    saveUploadCheckpoint(store_, batch_, {}, recordKind::uploadItems(batch_.id));
    if (update_)
        update_(batch_);
}

void UploadRun::stop(std::exception_ptr failure) {
    std::string reason;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "The operation could not be completed.";
    }
    // batch_ may hold changes that no checkpoint wrote, so the stored batch is the base. If it is
    // gone, invalidRecord takes the place of the original failure.
    const std::optional<Bytes> payload = store_.record(recordKind::upload, batch_.id.text());
    if (!payload)
        invalidRecord();
    UploadBatch stopped = Json::parse(textView(*payload)).get<UploadBatch>();
    const std::optional<TransferQueueEntry> entry = queueEntryOf(store_, batch_.id);
    // The token decides, not the kind of failure: an unrelated error after cancellation still
    // gives "Paused" when the queue entry wants anything but cancelled.
    if (token_.isCancelled())
        stopped.state =
            !entry || entry->desired == TransferQueueIntent::cancelled ? "Cancelled" : "Paused";
    else
        stopped.state = "Needs Review";
    // Appended to the step, not to the details of an earlier stop, so
    // retries never pile reasons up.
    if (!stopped.lastStep)
        stopped.lastStep = stopped.details;
    // A step "Staging /a/b" and a reason "No answer" give "Staging /a/b. No answer", and lastStep
    // stays "Staging /a/b" for the next stop.
    stopped.details = *stopped.lastStep + ". " + reason;
    saveUploadCheckpoint(store_, stopped, {}, std::nullopt);
    if (update_)
        update_(stopped);
    // The caller gets the original exception with its own type, after the stopped state is saved
    // and reported.
    std::rethrow_exception(failure);
}

// The item and the whole batch go into one checkpoint call, so callers must finish changing both,
// counters included, before they call. The saved_ callback follows the write.
void UploadRun::save(const Item& item) {
    saveUploadCheckpoint(
        store_, batch_,
        {RecordWrite{recordKind::uploadItems(batch_.id), UploadBatch::itemRecordID(item.number),
                     bytesOf(Json(item).dump())}},
        std::nullopt);
    if (saved_)
        saved_();
}

void UploadRun::setStep(std::string text) {
    // Copied before the move below; in the other order details would get a moved-from string.
    batch_.details = text;
    batch_.lastStep = std::move(text);
}

std::vector<RemoteEntry> UploadRun::list(const RemotePath& folder) const {
    return transport_.list(folder, connection_, token_, false, false);
}

platform::FileDescriptor UploadRun::openSource(const std::string& root,
                                               const std::vector<std::string>& components,
                                               bool directory) {
    // All names are validated before anything is opened.
    for (const std::string& component : components)
        RemotePath::validate(component);
    if (!directory)
        return openUploadSource(root, components, std::nullopt);
    // O_NOFOLLOW refuses a link only as the last component of root; the way below it is left to
    // openFolderBeneath. This descriptor closes on return, after the one for the wanted folder has
    // been opened.
    const platform::FileDescriptor folder(
        ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        throw TervalaneError::localIO(errno);
    return openFolderBeneath(folder.get(), components);
}

void UploadRun::checkSource(int fd, const std::optional<FileIdentity>& identity) {
    // Asking the descriptor instead of the path checks the file that is really being read. Without
    // an identity, a working fstat is enough.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (identity && !(FileIdentity::of(status) == *identity)))
        fail(Case::changedSource);
}

void UploadBatch::resume(const Connection& connection, SiteStore& store, CancellationToken& token,
                         const Update& update, const std::function<void()>& saved) const {
    // The run changes its own copy, so this batch stays as it was; results reach the caller
    // through the store and update.
    UploadRun(*this, connection, store, token, update, saved).execute();
}

} // namespace tervalane
