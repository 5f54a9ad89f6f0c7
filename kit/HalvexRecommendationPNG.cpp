/*
 * Reads a picture file and returns its bytes only if its beginning and end are those of a square
 * PNG of an accepted size. Pixel data and the header's checksum are not examined, so a decoder can
 * still fail on bytes that pass.
 */
#include "kit/HalvexRecommendationPNG.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace halvex {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view signature = "\x89PNG\r\n\x1a\n"sv;
// The sv suffix keeps the zero bytes; a view made from a plain literal would end at the first one.
constexpr std::string_view headerChunk = "\0\0\0\x0dIHDR"sv;
constexpr std::string_view endChunk = "\0\0\0\0IEND\xae\x42\x60\x82"sv;

// Most significant byte first: 0, 0, 1, 0 gives 256. The cast keeps a byte above 127 from being
// sign-extended over the higher bits.
std::uint32_t bigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char byte : bytes.substr(0, 4))
        value = (value << 8) | std::uint8_t(byte);
    return value;
}

} // namespace

std::optional<std::string>
HalvexRecommendationPNG::checkedBytes(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    std::string bytes(largestFile + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        // Remembered apart from the end of the file, so bytes read before an error are not taken
        // for a whole picture.
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        filled += std::size_t(got);
    }
    ::close(descriptor); // a failure to close changes nothing read
    bytes.resize(filled);
    // 45 is 8 for the signature, 25 for the header chunk and 12 for the end chunk. It also keeps
    // the offsets used below inside the data.
    if (failed || bytes.size() > largestFile || bytes.size() < 45)
        return std::nullopt;
    const std::string_view view = bytes;
    if (!view.starts_with(signature) || view.substr(8, 8) != headerChunk ||
        !view.ends_with(endChunk))
        return std::nullopt;
    const std::uint32_t width = bigEndian(view.substr(16));
    const std::uint32_t height = bigEndian(view.substr(20));
    // With both sides equal, the range check on the width covers the height.
    if (width != height || width < 16 || width > 2048)
        return std::nullopt;
    return bytes;
}

} // namespace halvex
