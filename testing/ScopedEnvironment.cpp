/*
 * Changes process-wide environment variables and puts the earlier values back on destruction.
 * set() and unset() both go through remember() before they touch a variable, and home() is built
 * on set().
 */
#include "testing/ScopedEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace tervalane::testing {

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::remember(const std::string& name) {
    bool known = std::any_of(saved_.begin(), saved_.end(),
                             [&](const auto& entry) { return entry.first == name; });
    // Only the first value counts: after set("A", "1") and set("A", "2") the destructor must bring
    // back what stood before "1".
    if (known)
        return;
    const char* old = std::getenv(name.c_str());
    // An unset variable is kept as nullopt, distinct from an empty one. The value is copied
    // because a later setenv() may invalidate getenv()'s pointer.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
}

void ScopedEnvironment::home(const std::string& folder) {
    set("HOME", folder);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        std::string sub = folder + "/" +
                          (std::string(name) == "XDG_DATA_HOME"     ? ".local/share"
                           : std::string(name) == "XDG_CONFIG_HOME" ? ".config"
                                                                    : ".cache");
        std::filesystem::create_directories(sub);
        set(name, sub);
    }
}

} // namespace tervalane::testing
