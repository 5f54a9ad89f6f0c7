#pragma once

#include <exception>
#include <optional>
#include <string>

namespace tervalane::platform {

enum class AutostartState {
    notRegistered, // no entry, or one that is hidden or switched off
    enabled,       // an entry that starts an existing program at login
    notFound,      // this program has no stable path an entry could name
    unavailable,   // the entry that counts cannot be read as a desktop entry
};

class AutostartError : public std::exception {
public:
    enum class Case { applicationNotFound, unsupportedLocation, storage };

    AutostartError(Case kind, int error = 0);

    Case kind() const { return kind_; }
    int error() const { return error_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Case kind_;
    int error_;
    std::string text_;
};

// One application's XDG autostart entry: "<identifier>.desktop" in
// $XDG_CONFIG_HOME/autostart, which takes the place of an entry of the same
// name in the system's folders ($XDG_CONFIG_DIRS/autostart).
class AutostartEntry {
public:
    // identifier becomes a file name: it must be one, without "/" or a
    // leading ".", or std::invalid_argument is thrown.
    AutostartEntry(std::string identifier, std::string displayName);

    // program: what the entry should start, nothing when it has no stable path.
    AutostartState state(const std::optional<std::string>& program) const;
    // Writes the user's entry, atomically, to start program with no arguments.
    // Throws AutostartError.
    void enable(const std::optional<std::string>& program) const;
    // Points the user's entry at program when it starts another copy of it
    // (the same file name elsewhere, no arguments) and is not switched off, so
    // that a program that moved keeps opening at login; returns whether it
    // did. Throws AutostartError.
    bool follow(const std::optional<std::string>& program) const;
    // Removes the user's entry, or hides it where a system entry of the same
    // name would still start the application. Throws AutostartError.
    void disable() const;

    std::string userFile() const;

private:
    void write(const std::string& content) const;

    std::string identifier_;
    std::string displayName_;
};

// This process's executable, when it still exists where it was started from.
std::optional<std::string> currentExecutable();

} // namespace tervalane::platform
