#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why a publication of a working copy could not start; shown unchanged.
class RemoteEditPublicationFailure : public std::exception {
public:
    enum class Case { busy, legacyBaseline, unchanged };

    explicit RemoteEditPublicationFailure(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const RemoteEditPublicationFailure&,
                           const RemoteEditPublicationFailure&) = default;

private:
    Case kind_;
};

} // namespace tervalane
