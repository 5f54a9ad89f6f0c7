/*
 * Turns a support report into one POST request and the reply into an optional link. submit keeps a
 * fixed order: validate refuses bad input before anything is sent, form builds the pairs, the
 * transport completes a shared pending reply, the coroutine awaits it, and link judges the
 * response. Name, email and subject are limited in user-perceived characters, message and system
 * profile in bytes.
 */
#include "kit/HalvexSupportService.h"

#include "kit/HalvexPendingReply.h"
#include "platform/SystemVersion.h"
#include "platform/Unicode.h"
#include "platform/UrlParts.h"

#include <utility>
#include <vector>

namespace halvex {

namespace unicode = tervalane::unicode;

namespace {

constexpr const char* incompleteText =
    "Enter your name, email, subject, and a description of the issue.";
constexpr const char* refusedText = "The support report could not be submitted. Please try again.";
constexpr std::string_view successWord = "success";

// User-perceived characters; none for text that is not UTF-8.
std::optional<std::size_t> characterCount(std::string_view text) {
    if (!unicode::isValidUtf8(text))
        return std::nullopt;
    // The boundaries include both ends, so "ab" gives 0, 1, 2 and a count of 2. Even empty text
    // must give one boundary, or the subtraction would wrap.
    return unicode::graphemeBoundaries(text).size() - 1;
}

bool fitsCharacters(std::string_view text, std::size_t largest) {
    const std::optional<std::size_t> count = characterCount(text);
    return count && *count <= largest;
}

// A carriage return and line feed form one character, so testing the first scalar catches the pair
// as well.
bool beginsLineBreak(char32_t scalar) {
    switch (scalar) {
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        return false;
    }
}

} // namespace

bool validContactEmail(std::string_view email) {
    const std::optional<std::size_t> count = characterCount(email);
    if (!count || *count > 254)
        return false;
    // Searching by byte is enough, because in valid UTF-8 an at sign never occurs inside a longer
    // sequence. "a@b" passes with at = 1; "a@" fails because at + 1 equals the size of 2; "a@b@c"
    // fails on the second search.
    const std::size_t at = email.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string_view::npos)
        return false;
    // A character is white space or a line break by its first scalar.
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(email);
    for (std::size_t index = 0; index + 1 < boundaries.size(); ++index) {
        const std::optional<std::u32string> scalars = unicode::decodeUtf8(
            email.substr(boundaries[index], boundaries[index + 1] - boundaries[index]));
        if (!scalars || scalars->empty() || unicode::isWhiteSpace(scalars->front()) ||
            beginsLineBreak(scalars->front()))
            return false;
    }
    return true;
}

HalvexSupportService::HalvexSupportService(HalvexProduct product,
                                           std::shared_ptr<HalvexHTTPTransport> transport)
    : product_(std::move(product)), transport_(std::move(transport)) {}

// The UTF-8 checks stand before trimmed, so it sees only valid text. The subject needs no such
// check of its own, since fitsCharacters refuses invalid UTF-8. Every refusal gives the same
// message, whichever field caused it.
void HalvexSupportService::validate(const HalvexSupportReport& report) {
    const bool valid =
        unicode::isValidUtf8(report.name) && !unicode::trimmed(report.name).empty() &&
        fitsCharacters(report.name, largestName) && validContactEmail(report.email) &&
        !report.subject.empty() && fitsCharacters(report.subject, largestSubject) &&
        unicode::isValidUtf8(report.message) && !unicode::trimmed(report.message).empty() &&
        report.message.size() <= largestMessage && unicode::isValidUtf8(report.systemProfile) &&
        report.systemProfile.size() <= largestSystemProfile;
    if (!valid)
        throw HalvexError::invalid(incompleteText);
}

// Does not validate, and sends the fields as typed: validate trims only for its emptiness tests,
// so spaces around a name stay in the request.
HalvexForm HalvexSupportService::form(const HalvexSupportReport& report) const {
    return {
        {"reporttype", "bugreport"},
        {"appname", product_.sku},
        {"appversion", product_.version},
        // The distribution and the kernel release; no host or user name.
        {"sysversion", tervalane::platform::systemVersionText()},
        {"systemprofile", report.systemProfile},
        {"name", report.name},
        {"email", report.email},
        {"subject", report.subject},
        {"message", report.message},
        // A crash report travels inside the message, where the user saw it.
        {"crashlog", ""},
        {"contact_us_style", "y"},
    };
}

std::optional<std::string> HalvexSupportService::link(const HalvexHTTPResponse& response) {
    if (response.status < 200 || response.status > 299 || !unicode::isValidUtf8(response.body))
        throw HalvexError::service(refusedText);
    const std::string_view body = unicode::trimmed(response.body);
    if (!body.starts_with(successWord))
        throw HalvexError::service(refusedText);
    const std::string_view rest = unicode::trimmed(body.substr(successWord.size()));
    const std::optional<tervalane::UrlParts> url = tervalane::UrlParts::parseReference(rest);
    // The service has already accepted the report here, so an unfit link gives nothing instead of
    // an error that would invite a second submission. A bare "success" leaves rest empty and ends
    // here too.
    if (!url || url->scheme != "https" || url->host != HalvexHTTPClient::serviceHost() ||
        url->percentEncodedUser || url->percentEncodedPassword)
        return std::nullopt;
    // rest is a view into response.body, so the link has to be copied out.
    return std::string(rest);
}

QCoro::Task<std::optional<std::string>>
HalvexSupportService::submit(HalvexSupportReport report) const {
    // report is taken by value and lives in the coroutine frame. Members are used only before the
    // co_await, and link is static, so the code after it does not touch this object. An exception
    // from validate reaches the caller when the task is awaited.
    validate(report);
    // Copies: the caller may let the service go while the request runs.
    const HalvexForm pairs = form(report);
    const std::shared_ptr<HalvexHTTPTransport> transport = transport_;
    auto pending = std::make_shared<HalvexPendingReply>();
    // Declared outside the try block so that the handle lives across the co_await.
    HalvexHTTPTask request;
    try {
        request = transport->request(HalvexHTTPClient::serviceURL(path, {}), "POST", pairs,
                                     replyLimit, HalvexPendingReply::completion(pending));
    } catch (const HalvexError& error) {
        // A request that fails at once is stored as the pending result, so it leaves by the same
        // path as a failure that arrives later.
        pending->result = error;
    }
    HalvexPendingReply::Awaiter reply{pending};
    HalvexHTTPResult outcome = co_await reply;
    if (const auto* error = std::get_if<HalvexError>(&outcome))
        throw *error;
    // The caller sees a cancelled request as a service error, not as a separate outcome.
    if (std::holds_alternative<HalvexCancelled>(outcome))
        throw HalvexError::service(refusedText);
    co_return link(std::get<HalvexHTTPResponse>(outcome));
}

} // namespace halvex
