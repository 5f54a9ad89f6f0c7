/*
 * Finds desktop entries by ID, picks their display names and builds the command line that opens
 * one file with them. Lookups walk applicationFolders() in order, and both the listing and the
 * search by path return what findDesktopApplication() finds, so they agree on which of two entries
 * with one ID counts. launchArguments() first asks opensFileAsArgument() and then relies on the
 * Exec shapes it lets through. A found application can be written as a prefixed JSON reference and
 * parsed back into plain values without touching the disk.
 */
#include "platform/DesktopApplication.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/UrlQuery.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::platform {
namespace {

// A file URI for an absolute path: each path component percent-encoded,
// so a blank or a "#" in a name stays part of it.
std::string fileURI(const std::string& path) {
    std::string uri = "file://";
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        uri += percentEncodedQueryComponent(std::string_view(path).substr(start, end - start));
        if (slash == std::string::npos)
            break;
        uri += '/';
        start = slash + 1;
    }
    return uri;
}

// Far beyond any real desktop entry.
constexpr off_t largestEntry = 1 << 20;
// encodeApplicationReference() writes this before the JSON and parseApplicationReference()
// requires it, so a changed value makes references already stored unreadable.
constexpr std::string_view referencePrefix = "TVAR1";

// An unset variable and an empty one look the same to the callers, which treat both as missing.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Lowercase hexadecimal, two characters a byte: 0x4F becomes "4f", and the 32 bytes of SHA-256
// give the 64 characters parseApplicationReference() insists on.
std::string hexDigest(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::optional<DesktopApplication> readEntry(const std::string& id, const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    FileDescriptor file(descriptor);
    std::optional<std::string> text;
    struct stat status {};
    try {
        // Status and text come through the one open descriptor, so device, inode and digest
        // describe the same file even if the path is replaced meanwhile.
        status = statusOf(file.get());
        text = readRegularFile(file, largestEntry);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    auto entry = DesktopEntry::parse(*text);
    if (!entry)
        return std::nullopt;
    return DesktopApplication{id,
                              path,
                              static_cast<std::int64_t>(status.st_dev),
                              static_cast<std::uint64_t>(status.st_ino),
                              hexDigest(*text),
                              std::move(*entry)};
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The file of an ID in one folder: "a-b.desktop" is "a-b.desktop" or
// "a/b.desktop", the ID being the relative path with "/" as "-".
std::optional<std::string> fileOfID(const std::string& folder, const std::string& id) {
    // The literal name wins over a file in a subfolder.
    if (exists(folder + "/" + id))
        return folder + "/" + id;
    // Each dash may stand for a slash, so each is tried from the left. "a-b-c.desktop" is sought
    // as "b-c.desktop" in folder "a", where the recursion also tries "b/c.desktop", and then as
    // "c.desktop" in "a-b". The remaining ID shrinks with every level, which ends the recursion.
    for (size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
        std::string sub = folder + "/" + id.substr(0, dash);
        struct stat status {};
        if (::stat(sub.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            if (auto found = fileOfID(sub, id.substr(dash + 1)))
                return found;
    }
    return std::nullopt;
}

// ".desktop" has 8 characters, so a longer ID has a name before it, which desktopApplicationName()
// may cut out. Without "/" or a leading "." the ID cannot step out of the folder it is appended
// to, and a NUL would cut the path short in the system calls.
bool isPlainID(const std::string& id) {
    return id.size() > 8 && id.ends_with(".desktop") && id.find('/') == std::string::npos &&
           id[0] != '.' && id.find('\0') == std::string::npos;
}

bool isExecutable(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool foundOnPath(const std::string& program) {
    if (program.empty())
        return false;
    // A program given with a slash is not searched for; a relative path counts as missing.
    if (program.find('/') != std::string::npos)
        return program[0] == '/' && isExecutable(program);
    std::string path = environment("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        // Empty and relative PATH items are skipped, because what they mean depends on the current
        // folder.
        if (!folder.empty() && folder[0] == '/' && isExecutable(folder + "/" + program))
            return true;
        start = end + 1;
    }
    return false;
}

bool isFileCode(char code) {
    return code == 'f' || code == 'F' || code == 'u' || code == 'U';
}

// The codes the desktop entry rules define; the deprecated ones expand to
// nothing.
bool isKnownCode(char code) {
    return isFileCode(code) || std::string_view("ickdDnNvm").find(code) != std::string_view::npos;
}

} // namespace

// The order is the precedence: the user's folder comes first, then the system's as listed, and
// findDesktopApplication() stops at the first that has the ID. With neither a usable XDG_DATA_HOME
// nor a HOME, the list holds system folders only.
std::vector<std::string> applicationFolders() {
    std::vector<std::string> folders;
    std::string home = environment("XDG_DATA_HOME");
    if (home.empty() || home[0] != '/') {
        std::string user = environment("HOME");
        home = user.empty() ? "" : user + "/.local/share";
    }
    if (!home.empty())
        folders.push_back(home + "/applications");
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string folder = dirs.substr(start, end - start);
        // Trailing slashes go, but a lone "/" is kept.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder + "/applications");
        start = end + 1;
    }
    return folders;
}

std::optional<DesktopApplication> findDesktopApplication(const std::string& id) {
    if (!isPlainID(id))
        return std::nullopt;
    for (const std::string& folder : applicationFolders())
        if (auto file = fileOfID(folder, id))
            return readEntry(id, *file);
    return std::nullopt;
}

std::vector<DesktopApplication> installedDesktopApplications() {
    // Only IDs are gathered here. Each is then resolved by findDesktopApplication(), so an ID
    // present in two folders appears once, with the entry that takes precedence, and the result is
    // sorted by ID.
    std::set<std::string> ids;
    for (const std::string& folder : applicationFolders()) {
        // Fresh for each folder: one that is missing or fails midway ends its own loop, and the
        // next is still listed.
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end;
             !error && it != end; it.increment(error)) {
            std::string relative = it->path().lexically_relative(folder).string();
            if (!relative.ends_with(".desktop"))
                continue;
            // The path below the folder becomes the ID: "a/b.desktop" turns into "a-b.desktop",
            // which fileOfID() reverses.
            for (char& c : relative)
                if (c == '/')
                    c = '-';
            ids.insert(relative);
        }
    }
    std::vector<DesktopApplication> applications;
    for (const std::string& id : ids)
        if (auto found = findDesktopApplication(id))
            applications.push_back(std::move(*found));
    return applications;
}

std::optional<DesktopApplication> desktopApplicationAt(const std::string& path) {
    std::string real;
    try {
        real = realPath(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    for (const std::string& folder : applicationFolders()) {
        std::string base;
        try {
            base = realPath(folder);
        } catch (const std::system_error&) {
            continue;
        }
        // The chosen path names the entry as the folder lists it; the real
        // paths only tell which folder it lies in.
        std::string prefix = base + "/";
        // The slash at the end of the prefix keeps a sibling such as "applications2" from matching
        // "applications".
        if (!real.starts_with(prefix))
            continue;
        std::string id = real.substr(prefix.size());
        for (char& c : id)
            if (c == '/')
                c = '-';
        auto found = findDesktopApplication(id);
        if (!found)
            return std::nullopt;
        try {
            // The ID may lead to another file: an earlier folder can hold the same ID, or
            // "a-b.desktop" can stand beside "a/b.desktop". The chosen file is then not the one
            // the ID stands for, and nothing is returned.
            if (realPath(found->path) != real)
                return std::nullopt;
        } catch (const std::system_error&) {
            return std::nullopt;
        }
        return found;
    }
    return std::nullopt;
}

std::string desktopApplicationName(const DesktopApplication& application,
                                   const std::optional<std::string>& locale) {
    std::string messages = locale.value_or("");
    // A locale passed in is used even when empty, which selects the untranslated name. Otherwise
    // the first non-empty variable counts, in this order.
    if (!locale)
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (messages = environment(name); !messages.empty())
                break;
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part in the keys.
    std::string modifier;
    // The modifier is taken off before the encoding, since cutting at the dot first would drop it
    // as well.
    if (size_t at = messages.find('@'); at != std::string::npos) {
        modifier = messages.substr(at);
        messages.resize(at);
    }
    if (size_t dot = messages.find('.'); dot != std::string::npos)
        messages.resize(dot);
    // Keys run from the most to the least specific. "de_AT.UTF-8@euro" gives "de_AT@euro",
    // "de_AT", "de@euro" and "de"; "C.UTF-8" has become "C" by now and gives none.
    std::vector<std::string> keys;
    if (!messages.empty() && messages != "C" && messages != "POSIX") {
        std::string language = messages.substr(0, messages.find('_'));
        if (!modifier.empty())
            keys.push_back(messages + modifier);
        keys.push_back(messages);
        if (language != messages) {
            if (!modifier.empty())
                keys.push_back(language + modifier);
            keys.push_back(language);
        }
    }
    for (const std::string& key : keys)
        if (auto name = application.entry.string("Name[" + key + "]"); name && !name->empty())
            return *name;
    if (auto name = application.entry.string("Name"); name && !name->empty())
        return *name;
    // The 8 characters are ".desktop"; an ID shorter than that would make the length wrap around.
    std::string stem = application.id.substr(0, application.id.size() - 8);
    return stem.empty() ? "Application" : stem;
}

bool opensFileAsArgument(const DesktopEntry& entry) {
    try {
        // An entry without a Type is refused too, as an empty optional differs from the text.
        if (entry.string("Type") != "Application" || entry.boolean("Hidden").value_or(false) ||
            entry.boolean("Terminal").value_or(false))
            return false;
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (auto tryExec = entry.string("TryExec"); tryExec && !foundOnPath(*tryExec))
        return false;
    auto exec = entry.string("Exec");
    auto arguments = exec ? execFieldArguments(*exec) : std::nullopt;
    if (!arguments || arguments->empty())
        return false;
    // Exactly one file code must remain: "viewer %f" qualifies, while "viewer" would never receive
    // the file and "viewer %f %f" would receive it twice.
    int fileCodes = 0;
    for (size_t i = 0; i < arguments->size(); ++i) {
        const ExecArgument& argument = (*arguments)[i];
        for (const ExecPiece& piece : argument) {
            if (!piece.code)
                continue;
            // A code inside a longer argument, or as the program, is where a
            // file name would be glued to other text.
            if (i == 0 || argument.size() != 1 || !isKnownCode(piece.code))
                return false;
            fileCodes += isFileCode(piece.code);
        }
    }
    // The program itself must be a single, non-empty literal piece; the loop has already refused a
    // code in its place.
    return fileCodes == 1 && (*arguments)[0].size() == 1 && !(*arguments)[0][0].text.empty();
}

std::optional<std::vector<std::string>> launchArguments(const DesktopApplication& application,
                                                        const std::string& filePath) {
    if (!opensFileAsArgument(application.entry))
        return std::nullopt;
    std::vector<std::string> launch;
    // Both dereferences rest on the check above, which read the same Exec value and found it
    // present and parseable.
    const auto arguments = execFieldArguments(*application.entry.string("Exec"));
    for (const ExecArgument& argument : *arguments) {
        // An argument with a code has passed the check as a single piece, so its first piece is
        // all of it.
        const ExecPiece& piece = argument.front();
        switch (piece.code) {
        case 0:
            launch.push_back(piece.text);
            break;
        // The list forms "%F" and "%U" get the one file, just like "%f" and "%u". The path is
        // pushed as one element, so blanks in it need no quoting.
        case 'f':
        case 'F':
            launch.push_back(filePath);
            break;
        case 'u':
        case 'U':
            launch.push_back(fileURI(filePath));
            break;
        // "%i" becomes two arguments, or none when the entry names no icon.
        case 'i':
            if (auto icon = application.entry.string("Icon"); icon && !icon->empty()) {
                launch.push_back("--icon");
                launch.push_back(*icon);
            }
            break;
        case 'c':
            // No locale is passed, so the name follows the environment's language.
            launch.push_back(desktopApplicationName(application));
            break;
        case 'k':
            launch.push_back(application.path);
            break;
        // Only the deprecated codes arrive here and add no argument, not even an empty one;
        // unknown codes were refused by opensFileAsArgument().
        default:
            break;
        }
    }
    return launch;
}

Bytes encodeApplicationReference(const DesktopApplication& application) {
    // parseApplicationReference() accepts exactly these five keys, so a key added here must be
    // added there, along with the count.
    nlohmann::json object = {{"id", application.id},
                             {"path", application.path},
                             {"device", application.device},
                             {"inode", application.inode},
                             {"sha256", application.sha256}};
    std::string text = std::string(referencePrefix) + object.dump();
    return bytesOf(text);
}

std::optional<DesktopApplicationReference> parseApplicationReference(const Bytes& bytes) {
    std::string_view text = textView(bytes);
    if (bytes.size() > largestApplicationReference || !text.starts_with(referencePrefix))
        return std::nullopt;
    // With exceptions off, malformed JSON yields a discarded value, which the object test below
    // refuses.
    nlohmann::json object =
        nlohmann::json::parse(text.substr(referencePrefix.size()), nullptr, false);
    // Five members together with the five key checks below mean that no unknown key gets through.
    if (!object.is_object() || object.size() != 5)
        return std::nullopt;
    auto has = [&](const char* key, auto test) {
        auto found = object.find(key);
        return found != object.end() && test(*found);
    };
    auto isString = [](const nlohmann::json& v) {
        return v.is_string();
    };
    // The types are checked before the conversions below, which would throw on a mismatch. The
    // device was cast to a signed type and may be negative, so an integer of either sign will do;
    // the inode must be unsigned.
    if (!has("id", isString) || !has("path", isString) || !has("sha256", isString) ||
        !has("device", [](const nlohmann::json& v) { return v.is_number_integer(); }) ||
        !has("inode", [](const nlohmann::json& v) { return v.is_number_unsigned(); }))
        return std::nullopt;
    DesktopApplicationReference reference{object["id"], object["path"], object["device"],
                                          object["inode"], object["sha256"]};
    // The ID meets the same rule as in findDesktopApplication(). Of the digest only the length is
    // checked, not that its characters are hexadecimal.
    if (!isPlainID(reference.id) || reference.path.empty() || reference.path[0] != '/' ||
        reference.sha256.size() != 64)
        return std::nullopt;
    return reference;
}

} // namespace tervalane::platform
