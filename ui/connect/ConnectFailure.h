#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace tervalane {

// The connect sheet's own reasons to refuse an attempt; the rest come from the
// transfer engine, the store and the workspace.
class ConnectFailure : public std::exception {
public:
    enum class Case {
        // The keyring no longer holds the password the sheet filled in.
        passwordChanged,
        // A typed fingerprint, a filled-in password's account or the key to
        // pin does not fit the remembered server or the saved site.
        differentSavedKey,
    };

    explicit ConnectFailure(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const ConnectFailure& a, const ConnectFailure& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
};

} // namespace tervalane

template <> struct std::hash<tervalane::ConnectFailure> {
    std::size_t operator()(const tervalane::ConnectFailure& failure) const noexcept {
        return std::hash<int>()(static_cast<int>(failure.kind()));
    }
};
