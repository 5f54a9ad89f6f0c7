/*
 * Resolves an absolute path one component at a time, from the root down. Components go through
 * realpath as long as they exist; from the first missing one on, names are only collected, and
 * they are joined to the resolved part at the end.
 */
#include "platform/ResolvedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tervalane::platform {

namespace {

// realpath of path, or nothing when a component is missing or below a file.
std::optional<std::string> existingRealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (resolved)
        return std::string(resolved.get());
    // A link whose target is missing also gives ENOENT, so it counts as missing and keeps its own
    // name.
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "realpath " + path);
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder == "/" ? folder : folder + "/";
    path += name;
    return path;
}

} // namespace

std::string resolvedPath(std::string_view absolute) {
    if (!absolute.starts_with('/'))
        throw std::system_error(EINVAL, std::generic_category(), "not an absolute path");
    // existing is always a real path; missing holds the components below it
    // that are not there (yet).
    std::string existing = "/";
    // These views point into the caller's text, which must stay valid during the call.
    std::vector<std::string_view> missing;
    while (!absolute.empty()) {
        const std::size_t slash = absolute.find('/');
        const std::string_view component = absolute.substr(0, slash);
        absolute =
            slash == std::string_view::npos ? std::string_view() : absolute.substr(slash + 1);
        if (component.empty() || component == ".")
            continue;
        // existing holds no links, so cutting its last component gives the true parent: "/usr/lib"
        // becomes "/usr", and "/usr" becomes "/", where it stays.
        if (component == "..") {
            if (!missing.empty())
                missing.pop_back();
            else
                existing = existing.substr(0, std::max<std::size_t>(existing.rfind('/'), 1));
            continue;
        }
        // Look-ups resume once ".." has emptied missing: in "/usr/nope/../lib", lib is looked up
        // in /usr again.
        if (missing.empty()) {
            if (std::optional<std::string> real = existingRealPath(joined(existing, component))) {
                existing = std::move(*real);
                continue;
            }
        }
        missing.push_back(component);
    }
    for (std::string_view component : missing)
        existing = joined(existing, component);
    return existing;
}

} // namespace tervalane::platform
