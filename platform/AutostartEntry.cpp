#include "platform/AutostartEntry.h"

#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/UserBaseFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane::platform {

namespace {

// Far above any real entry; a larger file is not one.
constexpr off_t largestEntry = 1 << 20;

std::string describe(AutostartError::Case kind, int error) {
    switch (kind) {
    case AutostartError::Case::applicationNotFound:
        return "The application’s location could not be found. Start it from where it is "
               "installed and try again.";
    case AutostartError::Case::unsupportedLocation:
        return "The application’s location cannot be written in a Startup Applications entry.";
    case AutostartError::Case::storage:
        return "Startup Applications could not be changed (error " + std::to_string(error) + ").";
    }
    return {};
}

std::string userConfigFolder() {
    // Without a home nothing is found below "/" and enabling fails as storage.
    return userBaseFolder("XDG_CONFIG_HOME", ".config").value_or("/.config");
}

// The non-empty items of a colon-separated list such as PATH, or of fallback
// when the variable is unset or empty.
std::vector<std::string> folderList(const char* variable, const char* fallback) {
    const char* list = std::getenv(variable);
    const std::string text = list && *list ? list : fallback;
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            folders.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::vector<std::string> systemConfigFolders() {
    std::vector<std::string> folders = folderList("XDG_CONFIG_DIRS", "/etc/xdg");
    std::erase_if(folders, [](const std::string& folder) { return folder.front() != '/'; });
    return folders;
}

struct FileText {
    bool exists = false;
    std::optional<std::string> text; // nothing when it exists but cannot be read
};

FileText readEntry(const std::string& path) {
    // A link is followed, as the session does when it reads the entry.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        return {errno != ENOENT && errno != ENOTDIR, std::nullopt};
    return {true, readRegularFile(file, largestEntry)};
}

bool executableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Where the session would find the entry's program: a bare name is looked up
// in PATH, as the session's launcher does.
bool programExists(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program.front() == '/' && executableFile(program);
    for (const auto& folder : folderList("PATH", "/usr/local/bin:/usr/bin:/bin"))
        if (executableFile(folder + "/" + program))
            return true;
    return false;
}

enum class EntryEffect { starts, inactive, unreadable };

// What one entry does at login. A hidden entry or one switched off in the
// desktop's settings starts nothing; one whose program is gone neither.
EntryEffect effectOf(const std::string& text) {
    auto entry = DesktopEntry::parse(text);
    if (!entry)
        return EntryEffect::unreadable;
    try {
        if (entry->boolean("Hidden").value_or(false) ||
            !entry->boolean("X-GNOME-Autostart-enabled").value_or(true))
            return EntryEffect::inactive;
    } catch (const std::invalid_argument&) {
        return EntryEffect::unreadable;
    }
    auto exec = entry->string("Exec");
    auto arguments = exec ? execArguments(*exec) : std::nullopt;
    if (!arguments || arguments->empty())
        return EntryEffect::unreadable;
    return programExists(arguments->front()) ? EntryEffect::starts : EntryEffect::inactive;
}

// The system entry of this name that counts when the user has none.
std::optional<FileText> systemEntry(const std::string& fileName) {
    for (const auto& folder : systemConfigFolders()) {
        FileText file = readEntry(folder + "/autostart/" + fileName);
        if (file.exists)
            return file;
    }
    return std::nullopt;
}

// The disk layer's failures, as the one storage case with their errno.
template <typename Step> void onDisk(Step step) {
    try {
        step();
    } catch (const std::system_error& error) {
        throw AutostartError(AutostartError::Case::storage, error.code().value());
    }
}

} // namespace

AutostartError::AutostartError(Case kind, int error)
    : kind_(kind), error_(error), text_(describe(kind, error)) {}

AutostartEntry::AutostartEntry(std::string identifier, std::string displayName)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName)) {
    if (identifier_.empty() || identifier_.front() == '.' ||
        identifier_.find('/') != std::string::npos || identifier_.find('\0') != std::string::npos)
        throw std::invalid_argument("not a file name: " + identifier_);
}

std::string AutostartEntry::userFile() const {
    return userConfigFolder() + "/autostart/" + identifier_ + ".desktop";
}

AutostartState AutostartEntry::state(const std::optional<std::string>& program) const {
    if (!program)
        return AutostartState::notFound;
    FileText file = readEntry(userFile());
    if (!file.exists)
        file = systemEntry(identifier_ + ".desktop").value_or(FileText{});
    if (!file.exists)
        return AutostartState::notRegistered;
    if (!file.text)
        return AutostartState::unavailable;
    switch (effectOf(*file.text)) {
    case EntryEffect::starts:
        return AutostartState::enabled;
    case EntryEffect::inactive:
        return AutostartState::notRegistered;
    case EntryEffect::unreadable:
        return AutostartState::unavailable;
    }
    return AutostartState::unavailable;
}

void AutostartEntry::enable(const std::optional<std::string>& program) const {
    if (!program)
        throw AutostartError(AutostartError::Case::applicationNotFound);
    auto exec = program->front() == '/' ? execValue({*program}) : std::nullopt;
    if (!exec)
        throw AutostartError(AutostartError::Case::unsupportedLocation);
    write("[Desktop Entry]\nType=Application\nName=" + escapedDesktopValue(displayName_) +
          "\nExec=" + escapedDesktopValue(*exec) + "\nX-GNOME-Autostart-enabled=true\n");
}

bool AutostartEntry::follow(const std::optional<std::string>& program) const {
    if (!program)
        return false;
    const FileText file = readEntry(userFile());
    auto entry = file.text ? DesktopEntry::parse(*file.text) : std::nullopt;
    if (!entry)
        return false;
    try {
        if (entry->boolean("Hidden").value_or(false) ||
            !entry->boolean("X-GNOME-Autostart-enabled").value_or(true))
            return false;
    } catch (const std::invalid_argument&) {
        return false;
    }
    const auto exec = entry->string("Exec");
    const auto arguments = exec ? execArguments(*exec) : std::nullopt;
    if (!arguments || arguments->size() != 1)
        return false;
    const std::string& named = arguments->front();
    const auto fileName = [](const std::string& path) {
        return path.substr(path.rfind('/') + 1);
    };
    if (!named.starts_with('/') || named == *program || fileName(named) != fileName(*program))
        return false;
    enable(program);
    return true;
}

void AutostartEntry::disable() const {
    auto system = systemEntry(identifier_ + ".desktop");
    if (system && system->text && effectOf(*system->text) == EntryEffect::starts) {
        write("[Desktop Entry]\nType=Application\nName=" + escapedDesktopValue(displayName_) +
              "\nHidden=true\n");
        return;
    }
    const std::string path = userFile();
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw AutostartError(AutostartError::Case::storage, errno);
    }
    // Resolved first: the user may keep the folder behind a symbolic link.
    onDisk([&] { syncFolder(realPath(path.substr(0, path.rfind('/')))); });
}

// A session that starts while this runs sees the old entry or the new one,
// never a part of one.
void AutostartEntry::write(const std::string& content) const {
    const std::string path = userFile();
    onDisk([&] {
        createFolders(path.substr(0, path.rfind('/')), 0700);
        replaceFile(path, content, 0644);
    });
}

std::optional<std::string> currentExecutable() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return std::nullopt;
    std::string path(buffer.data(), static_cast<size_t>(length));
    // The kernel marks a program whose file was removed or replaced.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        return std::nullopt;
    if (!executableFile(path))
        return std::nullopt;
    return path;
}

} // namespace tervalane::platform
