#pragma once

#include <expat.h>
#include <memory>

namespace tervalane::platform {

struct XMLParserRelease {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using XMLParser = std::unique_ptr<XML_ParserStruct, XMLParserRelease>;

// What a reader accepts of a document type line; nothing of it is ever loaded.
enum class XMLDocumentType { refused, acceptedWithoutInternalSubset };

// The one expat set-up for documents from outside. The bytes are read as
// UTF-8 whatever the document declares, so a declared encoding cannot make
// checked bytes mean something else; parameter entities are never parsed and
// no external entity is resolved (no handler for one is set). An entity
// declaration, a reference to an undeclared entity and a refused document
// type call reader.refuse(reason), which must stop the parser. The reader is
// the user data of every handler. Empty when there is no memory.
template <class Reader> XMLParser makeHardenedXMLParser(Reader& reader, XMLDocumentType type) {
    XMLParser parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        return parser;
    XML_SetUserData(parser.get(), &reader);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    if (type == XMLDocumentType::refused)
        XML_SetStartDoctypeDeclHandler(
            parser.get(), [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
                static_cast<Reader*>(data)->refuse("document type");
            });
    else
        XML_SetStartDoctypeDeclHandler(
            parser.get(),
            [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int subset) {
                if (subset)
                    static_cast<Reader*>(data)->refuse("document type with an internal subset");
            });
    XML_SetEntityDeclHandler(parser.get(), [](void* data, const XML_Char*, int, const XML_Char*,
                                              int, const XML_Char*, const XML_Char*,
                                              const XML_Char*, const XML_Char*) {
        static_cast<Reader*>(data)->refuse("entity declaration");
    });
    XML_SetSkippedEntityHandler(parser.get(), [](void* data, const XML_Char*, int) {
        static_cast<Reader*>(data)->refuse("reference to an undeclared entity");
    });
    return parser;
}

} // namespace tervalane::platform
