/*
 * Splits a path at its slashes, keeps the surviving components as views into the caller's text,
 * and joins them again.
 */
#include "platform/StandardizedPath.h"

#include <vector>

namespace tervalane::platform {

std::string standardizedPath(std::string_view absolute) {
    std::vector<std::string_view> components;
    while (!absolute.empty()) {
        std::size_t slash = absolute.find('/');
        std::string_view component = absolute.substr(0, slash);
        // With no slash left, npos + 1 would wrap to 0 and the loop would read the same text
        // forever.
        absolute =
            slash == std::string_view::npos ? std::string_view() : absolute.substr(slash + 1);
        if (component.empty() || component == ".")
            continue;
        // "/a/b/../c" drops "b" and becomes "/a/c".
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    if (components.empty())
        return "/";
    std::string path;
    for (std::string_view component : components) {
        path += '/';
        path += component;
    }
    return path;
}

} // namespace tervalane::platform
