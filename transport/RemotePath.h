#pragma once

#include "platform/CanonicalTextSet.h"
#include "transport/FTPFilenameEncoding.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// An absolute server path as validated name components, so no name can climb
// out of its folder, carry a separator or smuggle a control character into a
// server command. Names are display texts; the filename encoding turns them
// into server bytes. Equal and hashed by the exact bytes of the components (no
// Unicode normalization). Throws TervalaneError.
class RemotePath {
public:
    static constexpr std::size_t maximumComponents = 256;

    // The root.
    RemotePath() = default;
    explicit RemotePath(std::vector<std::string> components);
    // A text beginning with "/"; repeated and trailing slashes are harmless,
    // "." and ".." components are refused rather than resolved.
    static RemotePath absolute(std::string_view text);
    static RemotePath root() { return {}; }

    // One component: non-empty, not "." or "..", well-formed UTF-8, at most 1024
    // bytes (2057 in the escaped "[bytes:" form), no "/" and no control byte.
    static void validate(std::string_view component);

    const std::vector<std::string>& components() const { return components_; }
    bool isRoot() const { return components_.empty(); }

    std::string display() const;
    // Percent-encoded server bytes joined by "/", without a leading slash.
    std::string encoded(FTPFilenameEncoding encoding) const;
    RemotePath parent() const;
    RemotePath appending(std::string_view name) const;
    // A typed or pasted path, absolute or relative to this one; ".." above the
    // root is an error, not clamped.
    RemotePath resolving(std::string_view text) const;

    // A free name for a copy: base, " (n)" and the extension, at most 255 bytes.
    static std::string availableCopyName(std::string_view name, const CanonicalTextSet& occupied);

    friend bool operator==(const RemotePath&, const RemotePath&) = default;

private:
    std::vector<std::string> components_;
};

} // namespace tervalane

template <> struct std::hash<tervalane::RemotePath> {
    std::size_t operator()(const tervalane::RemotePath& path) const noexcept;
};
