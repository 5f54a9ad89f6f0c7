/*
 * Turns path text into lists of name components and back into display text or percent-encoded
 * server bytes. The public constructor runs each component through validate, and the factories and
 * the methods that add names end in that constructor. Operations that derive a path return a new
 * one and leave the source as it was. The copy-name search works on a single name and a set of
 * taken names, not on a path.
 */
#include "transport/RemotePath.h"

#include "platform/Unicode.h"
#include "transport/CopyName.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

constexpr std::size_t maximumComponentBytes = 1024;
// The escaped display form of 1024 undecodable bytes, with the leading point.
constexpr std::size_t maximumEscapedComponentBytes = 2057;
constexpr std::size_t maximumTypedPathBytes = 8192;

[[noreturn]] void unsafe() {
    throw TervalaneError(TervalaneError::Case::unsafeName);
}

// Splits at "/" dropping empty parts.
std::vector<std::string_view> parts(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // find may start at text.size(), where it finds nothing, so a trailing slash adds no part. For
    // "/a//b" the ends are 0, 2, 3 and 5, and only "a" and "b" are kept. The parts are views into
    // the caller's text, which must outlive them.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start)
            result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

RemotePath::RemotePath(std::vector<std::string> components) : components_(std::move(components)) {
    // 256 components pass and 257 throw. The count is checked before any component is examined.
    if (components_.size() > maximumComponents)
        unsafe();
    for (const std::string& component : components_)
        validate(component);
}

RemotePath RemotePath::absolute(std::string_view text) {
    // Empty text fails here too, while "/" alone gives no parts and so becomes the root.
    if (!text.starts_with('/'))
        unsafe();
    std::vector<std::string> components;
    for (const std::string_view part : parts(text))
        components.emplace_back(part);
    return RemotePath(std::move(components));
}

void RemotePath::validate(std::string_view component) {
    const bool escapedForm = component.starts_with("[bytes:") || component.starts_with(".[bytes:");
    // The prefix alone selects the limit. 2057 is the 8 bytes of ".[bytes:", two characters for
    // each of 1024 bytes, and one more.
    const std::size_t limit = escapedForm ? maximumEscapedComponentBytes : maximumComponentBytes;
    if (component.empty() || component == "." || component == ".." || component.size() > limit)
        unsafe();
    for (const char c : component) {
        // Where plain char is signed, UTF-8 bytes from 0x80 up are negative and would count as
        // below 0x20, so non-ASCII names would be refused without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/' || byte < 0x20 || byte == 0x7F)
            unsafe();
    }
    // Text here is UTF-8; bytes that are not would be misread downstream.
    if (!unicode::isValidUtf8(component))
        unsafe();
}

std::string RemotePath::display() const {
    std::string text;
    for (const std::string& component : components_)
        text += "/" + component;
    // The root has no components and shows as "/", whereas encoded gives an empty string for it.
    return text.empty() ? "/" : text;
}

std::string RemotePath::encoded(FTPFilenameEncoding encoding) const {
    std::string text;
    for (const std::string& component : components_) {
        if (!text.empty())
            text += '/';
        // Each component is encoded by itself, so the joining slashes stay literal.
        text += FTPFilenameEncoding::percentEncoded(encoding.bytes(component));
    }
    return text;
}

RemotePath RemotePath::parent() const {
    RemotePath result = *this;
    // The root is its own parent.
    if (!result.components_.empty())
        result.components_.pop_back();
    return result;
}

RemotePath RemotePath::appending(std::string_view name) const {
    std::vector<std::string> components = components_;
    components.emplace_back(name);
    return RemotePath(std::move(components));
}

RemotePath RemotePath::resolving(std::string_view text) const {
    if (text.empty() || text.size() > maximumTypedPathBytes)
        unsafe();
    std::vector<std::string> components;
    // Relative text starts from this path's components: from "/a/b", "../c" drops "b" and gives
    // "/a/c". Absolute text starts from nothing.
    if (!text.starts_with('/'))
        components = components_;
    for (const std::string_view part : parts(text)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (components.empty())
                unsafe();
            components.pop_back();
            continue;
        }
        validate(part);
        // The limit holds at each step, so text that goes past 256 components is refused even if a
        // later ".." would bring it back under.
        if (components.size() == maximumComponents)
            unsafe();
        components.emplace_back(part);
    }
    return RemotePath(std::move(components));
}

std::string RemotePath::availableCopyName(std::string_view name, const CanonicalTextSet& occupied) {
    validate(name);
    const std::size_t split = copyName::extensionStart(name);
    // With no extension the split is npos, and substr then takes the whole name as the base.
    const std::string_view base = name.substr(0, split);
    const std::string_view extension =
        split == std::string_view::npos ? std::string_view() : name.substr(split);
    for (int number = copyName::firstNumber; number <= copyName::lastNumber; ++number) {
        const std::string suffix = copyName::numberSuffix(number) + std::string(extension);
        // Keeps the subtraction below from wrapping round, and leaves at least one byte for the
        // base.
        if (suffix.size() >= copyName::maximumBytes)
            unsafe();
        // Only the base is shortened, so number and extension stay whole. With a limit of 255 and
        // an 8-byte suffix, the base gets at most 247 bytes.
        const std::string_view shortened =
            copyName::wholeCharacterPrefix(base, copyName::maximumBytes - suffix.size());
        if (shortened.empty())
            unsafe();
        std::string candidate = std::string(shortened) + suffix;
        if (!occupied.contains(candidate))
            return candidate;
    }
    throw TervalaneError(TervalaneError::Case::destinationExists);
}

} // namespace tervalane

std::size_t
std::hash<tervalane::RemotePath>::operator()(const tervalane::RemotePath& path) const noexcept {
    // FNV-1a over each component's byte count followed by its bytes, so that
    // ["ab"] and ["a", "b"] feed different sequences.
    std::uint64_t hash = 14695981039346656037ull;
    const auto feed = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const std::string& component : path.components()) {
        // Eight count bytes go in, lowest first, whatever the width of size_t. ["ab"] feeds 2,
        // seven zeros, a, b; ["a", "b"] feeds 1, seven zeros, a, then 1, seven zeros, b.
        std::uint64_t count = component.size();
        for (int i = 0; i < 8; ++i, count >>= 8)
            feed(static_cast<std::uint8_t>(count));
        for (const char c : component)
            feed(static_cast<std::uint8_t>(c));
    }
    return static_cast<std::size_t>(hash);
}
