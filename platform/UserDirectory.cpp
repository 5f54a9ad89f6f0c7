/*
 * Looks up one folder by scanning the settings file line by line, keeping the latest usable value
 * and judging its place only after the last line. A file that can't be opened yields no lines and
 * so ends as not set.
 */
#include "platform/UserDirectory.h"

#include "platform/FolderContainment.h"
#include "platform/StandardizedPath.h"
#include "platform/UserBaseFolder.h"

#include <fstream>

namespace tervalane::platform {

std::optional<std::string> userDirectory(std::string_view key, const std::string& home) {
    const std::optional<std::string> config = userBaseFolder("XDG_CONFIG_HOME", ".config");
    if (!config)
        return std::nullopt;
    std::ifstream file(*config + "/user-dirs.dirs");
    std::optional<std::string> found;
    for (std::string line; std::getline(file, line);) {
        // KEY="value", as xdg-user-dirs-update writes it; the last one counts.
        const std::string prefix = std::string(key) + "=\"";
        // The size test refuses a line that is just the prefix, whose opening quote also passes as
        // the closing one; the length below would wrap to a huge number.
        if (!line.starts_with(prefix) || !line.ends_with('"') || line.size() < prefix.size() + 1)
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // Needs "$HOME" alone or followed by "/", so "$HOMEX/a" isn't expanded; 5 is the length of
        // "$HOME".
        if (value == "$HOME" || value.starts_with("$HOME/"))
            value = home + value.substr(5);
        // A skipped line leaves an earlier value in place.
        if (!value.starts_with('/') || value.find('\0') != std::string::npos)
            continue;
        found = standardizedPath(value);
    }
    const std::string base = standardizedPath(home);
    // Only the last usable value is judged: if it lies outside home, an earlier one inside doesn't
    // count. Both paths are standardized first, so they compare in the same form.
    if (!found || *found == base || !isWithinFolder(*found, base))
        return std::nullopt;
    return found;
}

} // namespace tervalane::platform
