/*
 * Keeps a dictionary of preferences in one property-list file and merges this instance's changes
 * into it. Reads lay the staged changes over stored_, the copy that refresh() renews when the
 * file's stamp differs. Writes take mutex_, then the lock file, read the file again, merge,
 * replace the file and read it back. The public methods that touch this state lock mutex_, which
 * is not recursive, so the private ones expect it to be held already.
 */
#include "platform/PreferenceDomain.h"

#include "platform/FileSystem.h"
#include "platform/PropertyListXML.h"
#include "platform/UserBaseFolder.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tervalane::platform {

namespace {

// Far beyond any real preference file; a larger one counts as damaged.
constexpr off_t largestFile = 16 << 20;

// How long synchronize() waits for another writer's lock before giving up.
constexpr auto lockWait = std::chrono::seconds(2);

// The name becomes part of a path. Without slashes or a leading dot it cannot leave the folder,
// and at 200 characters the longest name built from it here, with .plist, .damaged- and a
// 16-character time, has 231 and fits the usual limit of 255.
bool isPlainName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

// Held from reading the file to renaming the new one into place, so writers
// of the same file in other processes take turns.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        auto deadline = std::chrono::steady_clock::now() + lockWait;
        try {
            file_ = openOrCreateNoFollow(path, 0600);
            // Polls every 10 ms instead of blocking, so a stuck writer costs about lockWait and
            // not a hang. After giving up or a caught error held_ stays false, so callers must
            // check held() before they write.
            while (tryLockExclusive(file_) == LockOutcome::heldElsewhere) {
                if (std::chrono::steady_clock::now() > deadline)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            held_ = true;
        } catch (const std::system_error&) {
        }
    }
    bool held() const { return held_; }

private:
    FileDescriptor file_;
    bool held_ = false;
};

} // namespace

std::shared_ptr<PreferenceDomain> PreferenceDomain::open(const std::string& identifier) {
    static std::mutex registryMutex;
    // Weak pointers let a domain end with its last user; a later call then fills the same slot
    // anew. The mutex covers lookup and creation together, or two threads could each create an
    // instance for one file.
    static std::map<std::string, std::weak_ptr<PreferenceDomain>> registry;
    std::string folder = standardFolder();
    std::lock_guard guard(registryMutex);
    std::weak_ptr<PreferenceDomain>& slot = registry[folder + "/" + identifier];
    std::shared_ptr<PreferenceDomain> domain = slot.lock();
    if (!domain) {
        domain = std::make_shared<PreferenceDomain>(folder, identifier);
        slot = domain;
    }
    return domain;
}

std::string PreferenceDomain::standardFolder() {
    // Opening preferences never fails: without a home they act as an unwritable folder.
    std::string base = userBaseFolder("XDG_CONFIG_HOME", ".config").value_or("/.config");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Tervalane";
}

PreferenceDomain::PreferenceDomain(std::string folder, std::string identifier)
    : folder_(std::move(folder)), identifier_(std::move(identifier)) {
    // The parameters are already moved from, so the checks read the members. An absolute folder
    // keeps path_ valid when the working directory changes.
    if (!isPlainName(identifier_) || folder_.empty() || folder_[0] != '/')
        throw std::invalid_argument("not a preference domain: " + identifier_);
    path_ = folder_ + "/" + identifier_ + ".plist";
}

// stamp_ starts empty, which equals no stamp, so the first call reads the file even without force.
void PreferenceDomain::refresh(bool force) {
    struct stat status {};
    FileStamp current;
    bool missing = false;
    // The stamp is taken before the file is opened. If a writer replaces the file in between, the
    // new content is kept under the old stamp and the next call reads again; in the other order,
    // old content could stay under the new stamp.
    if (::lstat(path_.c_str(), &status) != 0) {
        missing = errno == ENOENT;
    } else {
        current = {true,
                   status.st_dev,
                   status.st_ino,
                   status.st_size,
                   status.st_mtim.tv_sec,
                   status.st_mtim.tv_nsec,
                   status.st_ctim.tv_sec,
                   status.st_ctim.tv_nsec};
    }
    if (!force && stamp_ == current)
        return;
    stamp_ = current;
    stored_.clear();
    damaged_ = false;
    if (missing)
        return;
    // Assumed damaged until a dictionary has been read, so the early returns below and the caught
    // error leave damaged_ set and stored_ empty.
    damaged_ = true;
    FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::optional<std::string> bytes = file ? readRegularFile(file, largestFile) : std::nullopt;
    if (!bytes)
        return;
    try {
        PropertyListValue top = readPropertyList(*bytes);
        if (!top.dictionary())
            return;
        stored_ = std::move(*top.dictionary());
        damaged_ = false;
    } catch (const PropertyListError&) {
    }
}

// Returns a pointer into staged_ or stored_, good only while mutex_ is held and neither changes,
// so value() copies. A staged removal answers null without looking at the file.
const PropertyListValue* PreferenceDomain::lookup(const std::string& key) {
    if (auto staged = staged_.find(key); staged != staged_.end())
        return staged->second ? &*staged->second : nullptr;
    refresh(false);
    auto found = stored_.find(key);
    return found == stored_.end() ? nullptr : &found->second;
}

std::optional<PropertyListValue> PreferenceDomain::value(const std::string& key) {
    std::lock_guard guard(mutex_);
    const PropertyListValue* found = lookup(key);
    return found ? std::optional<PropertyListValue>(*found) : std::nullopt;
}

PropertyListDictionary PreferenceDomain::values() {
    std::lock_guard guard(mutex_);
    refresh(false);
    return withStaged();
}

PropertyListDictionary PreferenceDomain::withStaged() const {
    PropertyListDictionary all = stored_;
    // For example, stored {a: 1, b: 2} with a staged removal of a and a staged c: 3 gives {b: 2,
    // c: 3}.
    for (const auto& [key, value] : staged_) {
        if (value)
            all.insert_or_assign(key, *value);
        else
            all.erase(key);
    }
    return all;
}

namespace {

template <typename T, typename Getter>
std::optional<T> typed(std::optional<PropertyListValue> value, Getter getter) {
    if (!value)
        return std::nullopt;
    const T* found = ((*value).*getter)();
    return found ? std::optional<T>(*found) : std::nullopt;
}

} // namespace

std::optional<std::string> PreferenceDomain::text(const std::string& key) {
    return typed<std::string>(value(key), &PropertyListValue::text);
}
std::optional<std::int64_t> PreferenceDomain::integer(const std::string& key) {
    return typed<std::int64_t>(value(key), &PropertyListValue::integer);
}
std::optional<double> PreferenceDomain::real(const std::string& key) {
    return typed<double>(value(key), &PropertyListValue::real);
}
std::optional<bool> PreferenceDomain::boolean(const std::string& key) {
    return typed<bool>(value(key), &PropertyListValue::boolean);
}
std::optional<PropertyListDate> PreferenceDomain::date(const std::string& key) {
    return typed<PropertyListDate>(value(key), &PropertyListValue::date);
}
std::optional<PropertyListData> PreferenceDomain::data(const std::string& key) {
    return typed<PropertyListData>(value(key), &PropertyListValue::data);
}
std::optional<PropertyListArray> PreferenceDomain::array(const std::string& key) {
    return typed<PropertyListArray>(value(key), &PropertyListValue::array);
}
std::optional<PropertyListDictionary> PreferenceDomain::dictionary(const std::string& key) {
    return typed<PropertyListDictionary>(value(key), &PropertyListValue::dictionary);
}

void PreferenceDomain::set(const std::string& key, PropertyListValue value) {
    if (key.empty())
        throw PropertyListError(PropertyListError::Case::unwritable, "empty key");
    PropertyListDictionary single;
    single.emplace(key, std::move(value));
    // Run only for its exception: a key or value that cannot be written is refused here, before
    // staged_ changes, instead of making a later synchronize() fail and drop all staged changes.
    writeXMLPropertyList(single);
    std::lock_guard guard(mutex_);
    staged_.insert_or_assign(key, std::move(single.begin()->second));
}

void PreferenceDomain::remove(const std::string& key) {
    std::lock_guard guard(mutex_);
    staged_.insert_or_assign(key, std::nullopt);
}

bool PreferenceDomain::isDamaged() {
    std::lock_guard guard(mutex_);
    refresh(false);
    return damaged_;
}

void PreferenceDomain::setWriteProbe(WriteProbe probe) {
    std::lock_guard guard(mutex_);
    probe_ = std::move(probe);
}

bool PreferenceDomain::synchronize() {
    std::lock_guard guard(mutex_);
    if (staged_.empty()) {
        refresh(false);
        return true;
    }
    // writeLocked() merges staged_, so clearing comes after it. The lock file is released when it
    // returns, but mutex_ is still held while the probe runs.
    bool written = writeLocked();
    staged_.clear();
    refresh(true);
    if (written && probe_.afterReplace)
        probe_.afterReplace();
    return written;
}

PreferenceDomain::Replacement
PreferenceDomain::replace(const std::string& key, const std::optional<PropertyListValue>& expected,
                          std::optional<PropertyListValue> replacement) {
    if (replacement) {
        PropertyListDictionary single;
        single.emplace(key, *replacement);
        try {
            writeXMLPropertyList(single);
        } catch (const PropertyListError&) {
            return Replacement::failed;
        }
    }
    std::lock_guard guard(mutex_);
    staged_.erase(key);
    try {
        createFolders(folder_, 0700);
    } catch (const std::system_error&) {
        return Replacement::failed;
    }
    FileLock lock(path_ + ".lock");
    if (!lock.held())
        return Replacement::failed;
    refresh(true);
    auto stored = [&]() -> std::optional<PropertyListValue> {
        auto found = stored_.find(key);
        return found == stored_.end() ? std::nullopt : std::optional(found->second);
    };
    // A damaged file leaves stored_ empty, so it matches an expected nothing; writeFileLocked()
    // then moves it aside before writing.
    if (stored() != expected)
        return Replacement::changed;
    // Only this key may be written, so the other staged changes step aside and come back
    // afterwards. With b: 2 staged, replacing a: 1 by 5 writes a: 5 and leaves b staged.
    auto others = std::move(staged_);
    staged_.clear();
    staged_.insert_or_assign(key, replacement);
    bool written = writeFileLocked();
    staged_ = std::move(others);
    refresh(true);
    if (!written || stored() != replacement)
        return Replacement::failed;
    return Replacement::replaced;
}

bool PreferenceDomain::writeLocked() {
    try {
        createFolders(folder_, 0700);
    } catch (const std::system_error&) {
        return false;
    }
    // The lock is on a separate file because the preference file is replaced by a rename, and a
    // lock on it would stay with the old file.
    FileLock lock(path_ + ".lock");
    if (!lock.held())
        return false;
    return writeFileLocked();
}

bool PreferenceDomain::writeFileLocked() {
    // Read under the lock, so that the merge builds on the last writer's file and keeps its keys.
    // For a damaged file stored_ is then empty, and the new file gets just the staged changes.
    refresh(true);
    if (damaged_) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        std::string aside = path_ + ".damaged-" + stamp;
        try {
            renameNoReplace(path_, aside);
        } catch (const std::system_error&) {
            return false;
        }
    }
    std::string text;
    try {
        text = writeXMLPropertyList(withStaged());
    } catch (const PropertyListError&) {
        return false;
    }
    try {
        replaceFile(path_, text, 0600, probe_.beforeReplace);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace tervalane::platform
