#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why a working copy could not be opened or proven; shown unchanged.
class RemoteEditOpenFailure : public std::exception {
public:
    enum class Case { preparing, ambiguousCopies, unavailableCopy, invalidRecord };

    explicit RemoteEditOpenFailure(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const RemoteEditOpenFailure&, const RemoteEditOpenFailure&) = default;

private:
    Case kind_;
};

} // namespace tervalane
