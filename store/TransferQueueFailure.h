#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why a queue change was refused, or why a stored transfer cannot be resumed
// from its saved site without asking the user. description() is shown as is.
class TransferQueueFailure : public std::exception {
public:
    enum class Case {
        // The stored queue no longer is what the caller expected.
        changed,
        notPending,
        differentPriority,
        missingProfile,
        changedProfile,
        credentialRequired,
        trustRequired,
        accessRequired,
    };

    explicit TransferQueueFailure(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const TransferQueueFailure& a, const TransferQueueFailure& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
};

} // namespace tervalane
