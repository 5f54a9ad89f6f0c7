#include "platform/PreferenceDomain.h"

#include "platform/PropertyListXML.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tervalane::platform {

namespace {

// Far beyond any real preference file; a larger one counts as damaged.
constexpr off_t largestFile = 16 << 20;

// How long synchronize() waits for another writer's lock before giving up.
constexpr auto lockWait = std::chrono::seconds(2);

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_dir;
    return "/";
}

// Creates the folder and any missing parents, each 0700.
bool makeFolders(const std::string& folder) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFolder(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

std::string randomSuffix() {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
        throw std::runtime_error("no random bytes");
    std::string out;
    for (unsigned char b : bytes) {
        static constexpr char hex[] = "0123456789abcdef";
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Held from reading the file to renaming the new one into place, so writers
// of the same file in other processes take turns.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (fd_.get() >= 0) {
            if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                break;
            }
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool held() const { return held_; }

private:
    Descriptor fd_;
    bool held_ = false;
};

} // namespace

std::shared_ptr<PreferenceDomain> PreferenceDomain::open(const std::string& identifier) {
    static std::mutex registryMutex;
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
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config && config[0] == '/' ? config : homeFolder() + "/.config";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Tervalane";
}

PreferenceDomain::PreferenceDomain(std::string folder, std::string identifier)
    : folder_(std::move(folder)), identifier_(std::move(identifier)) {
    if (!isPlainName(identifier_) || folder_.empty() || folder_[0] != '/')
        throw std::invalid_argument("not a preference domain: " + identifier_);
    path_ = folder_ + "/" + identifier_ + ".plist";
}

void PreferenceDomain::refresh(bool force) {
    struct stat status {};
    FileStamp current;
    bool missing = false;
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
    damaged_ = true;
    Descriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > largestFile)
        return;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
    try {
        PropertyListValue top = readPropertyList(bytes);
        if (!top.dictionary())
            return;
        stored_ = std::move(*top.dictionary());
        damaged_ = false;
    } catch (const PropertyListError&) {
    }
}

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
    PropertyListDictionary all = stored_;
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
    bool written = writeLocked();
    staged_.clear();
    refresh(true);
    if (written && probe_.afterReplace)
        probe_.afterReplace();
    return written;
}

bool PreferenceDomain::writeLocked() {
    if (!makeFolders(folder_))
        return false;
    FileLock lock(path_ + ".lock");
    if (!lock.held())
        return false;
    refresh(true);
    if (damaged_) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        std::string aside = path_ + ".damaged-" + stamp;
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
            return false;
    }
    PropertyListDictionary merged = stored_;
    for (const auto& [key, value] : staged_) {
        if (value)
            merged.insert_or_assign(key, *value);
        else
            merged.erase(key);
    }
    std::string text;
    try {
        text = writeXMLPropertyList(merged);
    } catch (const PropertyListError&) {
        return false;
    }
    std::string temporary = folder_ + "/.tervalane-preferences-" + randomSuffix();
    {
        Descriptor fd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0)
            return false;
        bool synced = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
        if (!synced || (probe_.beforeReplace && !probe_.beforeReplace())) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder_);
    return true;
}

} // namespace tervalane::platform
