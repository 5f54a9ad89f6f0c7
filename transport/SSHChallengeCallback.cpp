/*
 * Carries one round of server prompts to the token's responder and its answers back into the
 * caller's buffers. All prompts are checked and copied into questions before the responder runs,
 * so a malformed round never reaches it. Its answers are then checked one by one as they are
 * written.
 */
#include "transport/SSHChallengeCallback.h"

#include "platform/Unicode.h"
#include "transport/CancellationToken.h"
#include "transport/SSHCredentials.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

namespace {

// A server's prompt as it may be shown: escape sequences and invisible format
// characters could otherwise disguise what is being asked.
std::string shownText(const TVLPrompt& prompt) {
    // The first pass replaces invalid bytes, so the second has well-formed text to split into
    // scalars.
    const std::optional<std::u32string> scalars = unicode::decodeUtf8(
        unicode::decodeUtf8WithReplacement(std::string_view(prompt.text, prompt.length)));
    std::string shown;
    for (const char32_t scalar : scalars.value_or(std::u32string()))
        if (!unicode::isControl(scalar) && !unicode::isFormat(scalar))
            unicode::appendUtf8(shown, scalar);
    return shown;
}

} // namespace

std::int32_t answerChallengeRound(void* context, TVLPrompt* prompts, std::size_t count) {
    if (!context || !prompts || count < 1 || count > TVL_MAX_PROMPTS)
        return 0;
    CancellationToken& token = *static_cast<CancellationToken*>(context);
    // Having no responder returns 0 without cancelling the token, unlike a declined round below.
    if (token.isCancelled() || !token.challenge())
        return 0;

    std::vector<SSHQuestion> questions;
    questions.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const TVLPrompt& prompt = prompts[index];
        if (!prompt.text || prompt.length > TVL_MAX_PROMPT_LENGTH)
            return 0;
        questions.push_back({shownText(prompt), prompt.echo != 0});
    }

    const std::optional<SSHAnswers> answers = token.challenge()(questions, token);
    // The token is checked again because it may have been cancelled while the responder ran.
    if (!answers || answers->size() != count || token.isCancelled()) {
        token.cancel();
        return 0;
    }
    for (std::size_t index = 0; index < count; ++index) {
        const std::string& answer = (*answers)[index].text();
        TVLPrompt& prompt = prompts[index];
        // One byte is kept for the terminator, so an 8-byte answer needs a capacity of 9. A zero
        // byte inside an answer would end it early for a reader of C strings.
        if (answer.find('\0') != std::string::npos || !prompt.answer ||
            answer.size() + 1 > prompt.capacity)
            return 0;
        std::memcpy(prompt.answer, answer.data(), answer.size());
        prompt.answer[answer.size()] = '\0';
    }
    return 1;
}

} // namespace tervalane
