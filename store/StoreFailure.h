/*
 * Defines an exception that carries only a case; its text is looked up on demand, and two failures
 * are equal when their cases are.
 */
#pragma once

#include <exception>
#include <string>

namespace tervalane {

// The workspace store's failures, each with the one text the user sees.
class StoreFailure : public std::exception {
public:
    // A new case needs a text and a switch label in description(), or it is reported as a database
    // failure.
    enum class Case {
        database,
        workspaceInUse,
        invalidRecord,
        siteChanged,
        editChanged,
        conflictingSSHKeys,
        sshTrustChanged,
        sshServerInUse,
        passwordNotSupported,
        credentialRecoveryRequired,
    };

    explicit StoreFailure(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    const std::string& description() const;
    const char* what() const noexcept override { return description().c_str(); }

    friend bool operator==(const StoreFailure& a, const StoreFailure& b) {
        return a.kind_ == b.kind_;
    }

private:
    Case kind_;
};

} // namespace tervalane
