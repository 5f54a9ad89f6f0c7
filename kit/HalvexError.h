/*
 * Carries a failure as a category and a user-facing text, built through one factory per category.
 * Being a std::exception, it can be thrown, and it can equally be stored and compared as a plain
 * value.
 */
#pragma once

#include <exception>
#include <string>

namespace halvex {

// The kit's general error: a case and the one text shown to the user.
class HalvexError : public std::exception {
public:
    enum class Case { invalid, storage, service };

    HalvexError(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    static HalvexError invalid(std::string text) { return {Case::invalid, std::move(text)}; }
    static HalvexError storage(std::string text) { return {Case::storage, std::move(text)}; }
    static HalvexError service(std::string text) { return {Case::service, std::move(text)}; }

    Case kind() const { return kind_; }
    const std::string& description() const { return text_; }
    // The pointer stays valid only while this object lives and its text is unchanged.
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const HalvexError& a, const HalvexError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    Case kind_;
    std::string text_;
};

} // namespace halvex
