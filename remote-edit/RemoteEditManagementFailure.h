#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why a local housekeeping operation of a working copy stopped; shown unchanged.
class RemoteEditManagementFailure : public std::exception {
public:
    enum class Case {
        unavailable,         // the payload is the whole message
        retained,            // the path where files were kept
        exportedNeedsReview, // the path of the exported file
        trashNeedsReview,    // the name of the folder moved to the Trash
        recoveryRequired,
        nativeTrashUnavailable,
    };

    static RemoteEditManagementFailure unavailable(std::string message);
    static RemoteEditManagementFailure retained(std::string path);
    static RemoteEditManagementFailure exportedNeedsReview(std::string path);
    static RemoteEditManagementFailure trashNeedsReview(std::string name);
    // For the two cases without a payload.
    explicit RemoteEditManagementFailure(Case kind);

    Case kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const RemoteEditManagementFailure& a,
                           const RemoteEditManagementFailure& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    RemoteEditManagementFailure(Case kind, std::string payload);

    Case kind_;
    std::string payload_;
    std::string description_;
};

} // namespace tervalane
