#pragma once

#include <exception>
#include <string>

namespace tervalane {

// The one failure of a verified local copy that is not a TervalaneError: the
// cancel request came after the copy was already in place, so it was kept.
class LocalFileCopyError : public std::exception {
public:
    enum class Case { cancelledAfterPublication };

    static LocalFileCopyError cancelledAfterPublication(std::string publishedPath);

    Case kind() const { return kind_; }
    const std::string& publishedPath() const { return publishedPath_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    LocalFileCopyError(Case kind, std::string publishedPath);

    Case kind_;
    std::string publishedPath_;
    std::string description_;
};

} // namespace tervalane
