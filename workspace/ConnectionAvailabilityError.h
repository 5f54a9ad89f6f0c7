#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why a workspace refuses to start a connection now, each with the text the
// user sees.
class ConnectionAvailabilityError : public std::exception {
public:
    enum class Case { sessionLimit, transfersPending };

    explicit ConnectionAvailabilityError(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const ConnectionAvailabilityError& a,
                           const ConnectionAvailabilityError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
};

} // namespace tervalane
