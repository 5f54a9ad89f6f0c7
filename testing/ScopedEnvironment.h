#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tervalane::testing {

// Sets environment variables for the life of the object and restores them
// afterwards. home() points HOME and the XDG folders into a test folder so no
// test touches the user's files.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // HOME=<folder>, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME below it.
    void home(const std::string& folder);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace tervalane::testing
