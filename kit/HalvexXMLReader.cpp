#include "kit/HalvexXMLReader.h"

#include "kit/HalvexError.h"
#include "platform/AsciiCase.h"
#include "platform/HardenedXMLParser.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace halvex {

namespace {

using tervalane::platform::makeHardenedXMLParser;
using tervalane::platform::XMLDocumentType;
using tervalane::platform::XMLParser;

constexpr const char* invalidText = "The XML response is invalid.";
constexpr const char* unverifiedText = "The XML response could not be verified.";

// ASCII folding finds the markers exactly as full lower-casing would: the
// one character whose lower case is longer (U+0130) leaves a combining mark
// after its "i", and no other non-ASCII character lowers to the markers'
// letters.
bool containsMarker(std::string_view text, std::string_view marker) {
    return std::search(text.begin(), text.end(), marker.begin(), marker.end(), [](char a, char b) {
               return tervalane::ascii::lowercase(a) == b;
           }) != text.end();
}

struct Reader {
    XML_Parser parser = nullptr;
    std::vector<HalvexXMLNode> stack;
    std::optional<HalvexXMLNode> root;
    bool bad = false;
    std::size_t count = 0;
    bool strictComments = false;
    const std::set<std::string>* plainContentFields = nullptr;
    // How many open elements are plain-content fields, one entry per open
    // element, so an end knows whether any ancestor still is one.
    std::vector<bool> plainContent;
    std::size_t openPlainContent = 0;

    void abort() {
        bad = true;
        XML_StopParser(parser, XML_FALSE);
    }

    void refuse(const char*) { abort(); }

    void start(const char* name, const char** attributes) {
        if (bad)
            return;
        ++count;
        // Checked before anything is stored.
        if (stack.size() >= HalvexXMLReader::maximumDepth ||
            count > HalvexXMLReader::maximumElements)
            return abort();
        HalvexXMLNode node{name, {}, {}, {}};
        for (const char** pair = attributes; pair[0]; pair += 2)
            node.attributes.emplace(pair[0], pair[1]);
        const bool field = plainContentFields->count(tervalane::unicode::lowercased(name)) != 0;
        plainContent.push_back(field);
        openPlainContent += field;
        stack.push_back(std::move(node));
    }

    void characters(std::string_view text) {
        if (bad)
            return;
        if (!stack.empty())
            stack.back().text.append(text);
        else if (!tervalane::unicode::trimmed(text).empty())
            bad = true;
    }

    void startCdata() {
        if (!bad && strictComments)
            abort();
    }

    void comment() {
        if (!bad && strictComments && !stack.empty())
            abort();
    }

    void end() {
        if (bad)
            return;
        if (stack.empty()) {
            bad = true;
            return;
        }
        HalvexXMLNode node = std::move(stack.back());
        stack.pop_back();
        openPlainContent -= plainContent.back();
        plainContent.pop_back();
        if (stack.empty()) {
            if (root)
                bad = true;
            root = std::move(node);
            return;
        }
        if (openPlainContent > 0) {
            const std::string name = tervalane::unicode::lowercased(node.name);
            if (name != "script" && name != "style")
                stack.back().text += node.text + "\n";
            return;
        }
        stack.back().children.push_back(std::move(node));
    }
};

Reader& readerOf(void* data) {
    return *static_cast<Reader*>(data);
}

} // namespace

HalvexXMLNode HalvexXMLReader::parse(std::string_view bytes, std::size_t limit, bool strict,
                                     const std::set<std::string>& plainContentFields) {
    if (bytes.empty() || bytes.size() > limit || !tervalane::unicode::isValidUtf8(bytes) ||
        containsMarker(bytes, "<!doctype") || containsMarker(bytes, "<!entity"))
        throw HalvexError::invalid(invalidText);

    Reader reader;
    reader.strictComments = strict;
    reader.plainContentFields = &plainContentFields;
    XMLParser parser = makeHardenedXMLParser(reader, XMLDocumentType::refused);
    if (!parser)
        throw std::bad_alloc();
    reader.parser = parser.get();
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            readerOf(data).start(name, attributes);
        },
        [](void* data, const XML_Char*) { readerOf(data).end(); });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        readerOf(data).characters(std::string_view(text, std::size_t(length)));
    });
    // The bytes are already known to be UTF-8, so CDATA text always is.
    XML_SetCdataSectionHandler(
        parser.get(), [](void* data) { readerOf(data).startCdata(); }, nullptr);
    XML_SetCommentHandler(parser.get(),
                          [](void* data, const XML_Char*) { readerOf(data).comment(); });

    constexpr std::size_t chunk = 1 << 20;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t length = std::min(chunk, bytes.size() - offset);
        const bool last = offset + length == bytes.size();
        status = XML_Parse(parser.get(), bytes.data() + offset, int(length), last);
        offset += length;
    } while (status == XML_STATUS_OK && offset < bytes.size());

    if (status != XML_STATUS_OK || reader.bad || !reader.stack.empty() || !reader.root)
        throw HalvexError::invalid(unverifiedText);
    return std::move(*reader.root);
}

} // namespace halvex
