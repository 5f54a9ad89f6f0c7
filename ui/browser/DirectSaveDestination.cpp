#include "ui/browser/DirectSaveDestination.h"

#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/StandardizedPath.h"
#include "platform/UrlQuery.h"
#include "transport/RemotePath.h"

#include <optional>
#include <system_error>

namespace tervalane {

namespace {

// The bytes of an escaped path; none for a broken escape or a NUL byte.
std::optional<std::string> unescaped(std::string_view text) {
    std::optional<std::string> bytes = percentDecoded(text);
    if (!bytes || bytes->find('\0') != std::string::npos)
        return std::nullopt;
    return bytes;
}

bool sameHost(std::string_view a, std::string_view b) {
    return !b.empty() && ascii::lowercased(a) == ascii::lowercased(b);
}

// The local path a file URI names; none when it names none here.
std::optional<std::string> localPath(std::string_view uri, std::string_view hostName) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || ascii::lowercased(uri.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    const std::string_view rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    // A query or fragment is not part of any file's name.
    if (slash == std::string_view::npos || rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !sameHost(host, "localhost") && !sameHost(host, hostName))
        return std::nullopt;
    return unescaped(rest.substr(slash));
}

bool resolved(const std::string& folder) {
    try {
        return platform::standardizedPath(platform::realPath(folder)) == folder;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

DirectSaveDestination directSaveDestination(std::string_view uri, std::string_view hostName) {
    const std::optional<std::string> path = localPath(uri, hostName);
    if (!path)
        return {'F', {}};
    // A trailing slash leaves no name, so the last component is taken before
    // the path is standardized.
    const std::size_t slash = path->rfind('/');
    const std::string name = path->substr(slash + 1);
    try {
        RemotePath::validate(name);
    } catch (const std::exception&) {
        return {'E', {}};
    }
    const std::string parent = platform::standardizedPath(path->substr(0, slash + 1));
    if (!resolved(parent))
        return {'E', {}};
    return {'S', (parent == "/" ? "" : parent) + "/" + name};
}

} // namespace tervalane
