/*
 * Writes a property-list value as indented XML by recursion, and reads one back with expat and an
 * explicit stack. While reading, expat's callbacks drive a Reader: start checks that an element
 * may stand where it does and pushes a Frame, characters collects its text, and end pops the
 * frame, converts it through finish and hands the value to the parent frame or, at the root, to
 * result. The first failure is recorded and stops the parser; readXMLPropertyList turns it into an
 * exception once expat has returned. The scalar text forms come from propertylisttext.
 */
#include "platform/PropertyListXML.h"

#include "platform/Base64.h"
#include "platform/HardenedXMLParser.h"
#include "platform/PropertyListText.h"

#include <algorithm>
#include <optional>

namespace tervalane::platform {

namespace {

using namespace propertylisttext;

// The helper of the same name in PropertyListText.cpp is local to that file, so this one needs its
// own.
[[noreturn]] void unwritable(const std::string& detail) {
    throw PropertyListError(PropertyListError::Case::unwritable, detail);
}

// Appends value at the given depth, which is both the number of containers around it and the
// number of tabs before it. If it throws, out keeps what was written so far.
void writeValue(std::string& out, const PropertyListValue& value, int depth) {
    std::string indent(depth, '\t');
    out += indent;
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
    case Kind::text:
        out += "<string>";
        appendEscaped(out, *value.text());
        out += "</string>\n";
        break;
    case Kind::integer:
        out += "<integer>" + std::to_string(*value.integer()) + "</integer>\n";
        break;
    case Kind::real:
        out += "<real>" + formatReal(*value.real()) + "</real>\n";
        break;
    case Kind::boolean:
        out += *value.boolean() ? "<true/>\n" : "<false/>\n";
        break;
    case Kind::date:
        out += "<date>" + formatDate(value.date()->secondsSinceReferenceDate) + "</date>\n";
        break;
    case Kind::data:
        out += "<data>" + base64::encode(value.data()->bytes) + "</data>\n";
        break;
    case Kind::array:
    case Kind::dictionary: {
        // The outermost container has depth 0, so exactly propertyListMaximumDepth containers may
        // nest, the same limit Reader::start applies. An empty container counts too, but a scalar
        // inside the deepest one is still written.
        if (depth >= propertyListMaximumDepth)
            unwritable("nesting too deep");
        bool isArray = value.kind() == Kind::array;
        const char* name = isArray ? "array" : "dict";
        std::size_t count = isArray ? value.array()->size() : value.dictionary()->size();
        if (count == 0) {
            out += std::string("<") + name + "/>\n";
            break;
        }
        out += std::string("<") + name + ">\n";
        if (isArray) {
            for (const auto& item : *value.array())
                writeValue(out, item, depth + 1);
        } else {
            for (const auto& [key, item] : *value.dictionary()) {
                out += indent + "\t<key>";
                appendEscaped(out, key);
                out += "</key>\n";
                writeValue(out, item, depth + 1);
            }
        }
        out += indent + "</" + name + ">\n";
        break;
    }
    }
}

// The elements true and false are called yes and no here because their own names are C++ keywords.
enum class Element { plist, dict, array, key, string, integer, real, date, data, yes, no };

std::optional<Element> elementNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Element> names[] = {
        {"plist", Element::plist}, {"dict", Element::dict},     {"array", Element::array},
        {"key", Element::key},     {"string", Element::string}, {"integer", Element::integer},
        {"real", Element::real},   {"date", Element::date},     {"data", Element::data},
        {"true", Element::yes},    {"false", Element::no}};
    for (const auto& [text, element] : names)
        if (text == name)
            return element;
    return std::nullopt;
}

// One open element. Which members are used depends on the element: text for scalars and keys,
// array for an array, dictionary and key for a dict, value for the plist.
struct Frame {
    Element element;
    std::string text;
    PropertyListArray array;
    PropertyListDictionary dictionary;
    std::optional<std::string> key;         // a dictionary's key waiting for its value
    std::optional<PropertyListValue> value; // the plist element's one value
};

// The state of one parse. containers counts the open dict and array elements but not the plist
// element, and parser is a plain pointer that does not own.
struct Reader {
    XML_Parser parser;
    std::vector<Frame> stack;
    int containers = 0;
    std::optional<PropertyListValue> result;
    std::string failure;

    void refuse(const char* reason) { fail(reason); }

    void fail(std::string detail) {
        // Only the first reason is kept. XML_FALSE makes the stop final, so XML_Parse then returns
        // an error.
        if (failure.empty())
            failure = std::move(detail);
        XML_StopParser(parser, XML_FALSE);
    }

    bool failed() const { return !failure.empty(); }

    static bool isContainer(Element element) {
        return element == Element::plist || element == Element::dict || element == Element::array;
    }

    void start(const char* name) {
        auto element = elementNamed(name);
        if (!element)
            return fail(std::string("unknown element ") + name);
        if (*element == Element::dict || *element == Element::array) {
            if (containers == propertyListMaximumDepth)
                return fail("nesting too deep");
            ++containers;
        }
        // The root may be a plist or a bare value such as a string element, but not a key.
        if (stack.empty()) {
            if (result || *element == Element::key)
                return fail("element in the wrong place");
        } else {
            const Frame& parent = stack.back();
            if (!isContainer(parent.element) || *element == Element::plist)
                return fail("element in the wrong place");
            bool inDictionary = parent.element == Element::dict;
            // Fails in both wrong cases: a key while another still waits for its value, and a
            // value when no key is waiting.
            if (inDictionary && (*element == Element::key) == parent.key.has_value())
                return fail("dictionary keys and values out of order");
            if (!inDictionary && *element == Element::key)
                return fail("key outside a dictionary");
            if (parent.element == Element::plist && parent.value)
                return fail("more than one top-level value");
        }
        stack.push_back(Frame{*element, {}, {}, {}, {}, {}});
    }

    // Needs the frame that start pushed for this element, so it must not run after start has
    // refused one.
    void end() {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.element == Element::dict || frame.element == Element::array)
            --containers;
        if (frame.element == Element::key) {
            // start admits a key only inside a dict, so the stack cannot be empty here. Refusing
            // duplicates now also means that the emplace below finds its key free.
            if (stack.back().dictionary.count(frame.text))
                return fail("duplicate key");
            stack.back().key = std::move(frame.text);
            return;
        }
        std::optional<PropertyListValue> value = finish(frame);
        // finish has already recorded the failure.
        if (!value)
            return;
        if (stack.empty()) {
            result = std::move(*value);
            return;
        }
        Frame& parent = stack.back();
        if (parent.element == Element::array)
            parent.array.push_back(std::move(*value));
        else if (parent.element == Element::dict) {
            parent.dictionary.emplace(std::move(*parent.key), std::move(*value));
            // Moving the string out leaves the optional engaged. Without the reset, start would
            // take the next key for a second one in a row.
            parent.key.reset();
        } else
            parent.value = std::move(*value);
    }

    // Converts a closed element's frame to its value, moving the contents out, so the frame is not
    // to be used afterwards. On malformed content it calls fail and returns nothing.
    std::optional<PropertyListValue> finish(Frame& frame) {
        auto bad = [&](const char* what) -> std::optional<PropertyListValue> {
            fail(std::string("malformed ") + what);
            return std::nullopt;
        };
        switch (frame.element) {
        case Element::plist:
            if (!frame.value)
                return bad("plist without a value");
            return std::move(*frame.value);
        case Element::dict:
            if (frame.key)
                return bad("dictionary key without a value");
            return PropertyListValue(std::move(frame.dictionary));
        case Element::array:
            return PropertyListValue(std::move(frame.array));
        case Element::string:
            // Text is kept as it stands, surrounding blanks included, unlike the numbers and dates
            // below, which are trimmed.
            return PropertyListValue(std::move(frame.text));
        case Element::integer: {
            auto integer = parseInteger(trimmed(frame.text));
            return integer ? std::optional<PropertyListValue>(*integer) : bad("integer");
        }
        case Element::real: {
            auto real = parseReal(trimmed(frame.text));
            return real ? std::optional<PropertyListValue>(*real) : bad("real");
        }
        case Element::date: {
            auto date = parseDate(trimmed(frame.text));
            return date ? std::optional<PropertyListValue>(PropertyListDate{*date}) : bad("date");
        }
        case Element::data: {
            // Writers wrap long data in lines and indent it.
            auto bytes = base64::decode(frame.text, base64::Decoding::tolerant);
            return bytes ? std::optional<PropertyListValue>(PropertyListData{std::move(*bytes)})
                         : bad("data");
        }
        case Element::yes:
        case Element::no:
            // A true element holding only white space passes; one holding other text does not.
            if (!trimmed(frame.text).empty())
                return bad("boolean");
            return PropertyListValue(frame.element == Element::yes);
        // end deals with keys before it calls finish, so this case only completes the switch.
        case Element::key:
            break;
        }
        return bad("element");
    }

    void characters(std::string_view text) {
        if (stack.empty())
            return;
        Frame& frame = stack.back();
        // Expat may deliver one run of text in several calls, so the pieces are appended. Between
        // the children of a container only white space, such as indentation, is allowed.
        if (!isContainer(frame.element))
            frame.text.append(text);
        else if (!trimmed(text).empty())
            fail("text between elements");
    }
};

// Requires the parser's user data to be the Reader of this parse.
Reader& readerOf(void* data) {
    return *static_cast<Reader*>(data);
}

} // namespace

std::string writeXMLPropertyList(const PropertyListValue& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    writeValue(out, value, 0);
    out += "</plist>\n";
    return out;
}

PropertyListValue readXMLPropertyList(std::string_view bytes) {
    // Declared before the parser so that it is destroyed after it. Its parser pointer is filled in
    // below, since the parser is created from the reader, and must be set before parsing because
    // fail uses it.
    Reader reader{nullptr, {}, 0, {}, {}};
    XMLParser parser =
        makeHardenedXMLParser(reader, XMLDocumentType::acceptedWithoutInternalSubset);
    if (!parser)
        throw PropertyListError(PropertyListError::Case::unreadable, "no memory for the parser");
    reader.parser = parser.get();
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char**) { readerOf(data).start(name); },
        [](void* data, const XML_Char*) {
            // After a stop in the start handler, expat can still report the end of an empty
            // element. The refused element has no frame, so end would pop its parent's or an empty
            // stack.
            if (!readerOf(data).failed())
                readerOf(data).end();
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        readerOf(data).characters(std::string_view(text, length));
    });

    // XML_Parse takes its length as an int, so the input goes in pieces of at most 1 MiB; 2.5 MiB
    // makes three calls, with last set on the third.
    constexpr std::size_t chunk = 1 << 20;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    // The body runs at least once, so empty input also reaches expat, with length 0 and last set,
    // and is reported as an error.
    do {
        std::size_t length = std::min(chunk, bytes.size() - offset);
        bool last = offset + length == bytes.size();
        status = XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(length), last);
        offset += length;
    } while (status == XML_STATUS_OK && offset < bytes.size());

    // Tested before the status, since after a stop expat itself knows only that parsing was
    // aborted.
    if (reader.failed())
        throw PropertyListError(PropertyListError::Case::unreadable, reader.failure);
    if (status != XML_STATUS_OK)
        throw PropertyListError(PropertyListError::Case::unreadable,
                                XML_ErrorString(XML_GetErrorCode(parser.get())));
    if (!reader.result)
        throw PropertyListError(PropertyListError::Case::unreadable, "no value");
    return std::move(*reader.result);
}

} // namespace tervalane::platform
