#pragma once

#include <exception>
#include <string>

namespace tervalane {

// Why a file another program promised in a drop never arrived, with the one
// text the user sees.
class PromisedFileError : public std::exception {
public:
    enum class Case {
        // The program stayed silent past the delivery deadline.
        notDelivered,
    };

    explicit PromisedFileError(Case kind);

    Case kind() const { return kind_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Case kind_;
    std::string description_;
};

} // namespace tervalane
