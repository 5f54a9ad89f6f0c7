#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tervalane {

// Why a server item dragged to the file manager was not queued: domain
// "Tervalane.FinderDownload", code 1, the reason and the advice as description.
class FinderDownloadRefusal : public std::exception {
public:
    enum class Case { queueOpening, offline, sleeping, queuePaused, queueFull };

    explicit FinderDownloadRefusal(Case kind);

    Case kind() const { return kind_; }
    static constexpr std::string_view domain() { return "Tervalane.FinderDownload"; }
    int code() const { return 1; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Case kind_;
    std::string description_;
};

} // namespace tervalane
