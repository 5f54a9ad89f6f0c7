#include "store/LocalPlacePath.h"

#include "platform/Unicode.h"

#include <algorithm>

namespace tervalane {

bool isCleanText(std::string_view text, std::size_t maximumBytes) {
    if (text.empty() || text.size() > maximumBytes)
        return false;
    std::optional<std::u32string> scalars = unicode::decodeUtf8(text);
    return scalars && std::none_of(scalars->begin(), scalars->end(), [](char32_t scalar) {
               return unicode::isControl(scalar) || unicode::isFormat(scalar);
           });
}

bool validLocalPlacePath(std::string_view path) {
    return path.starts_with('/') && isCleanText(path, 8192);
}

} // namespace tervalane
