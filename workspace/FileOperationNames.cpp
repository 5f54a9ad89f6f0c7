/*
 * Checks item names at two levels of strictness: a chosen name must pass the server's component
 * rules and avoid our temporary prefix, while a name already on disk is tested only for length,
 * special names and bytes. Refusals are exceptions, which the text-field check turns into false.
 */
#include "workspace/FileOperationNames.h"

#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

[[noreturn]] void unsafe() {
    throw TervalaneError(TervalaneError::Case::unsafeName);
}

} // namespace

void checkChosenName(std::string_view name) {
    RemotePath::validate(name);
    if (name.starts_with(".tervalane-"))
        unsafe();
}

void checkListedLocalName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 1024)
        unsafe();
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and wrongly count as
        // below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/' || byte < 0x20 || byte == 0x7F)
            unsafe();
    }
}

bool isAcceptableChosenName(const QString& text) {
    if (!text.isValidUtf16())
        return false;
    try {
        checkChosenName(text.toStdString());
        return true;
    } catch (const TervalaneError&) {
        return false;
    }
}

} // namespace tervalane
