#pragma once

#include <exception>
#include <string>

namespace tervalane {

// The failures of saved local places, each with the one text the user sees.
class LocalPlaceError : public std::exception {
public:
    enum class Case {
        limit,
        changed,
        accessRequired,
        differentFolder,
        pathInUse,
        homeUnavailable,
        workspaceBusy,
    };

    explicit LocalPlaceError(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const LocalPlaceError& a, const LocalPlaceError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
};

} // namespace tervalane
