/*
 * Checks answerChallengeRound, which turns one round of raw SSH prompts into SSHQuestion values,
 * asks the responder configured on the token and writes the answers back into C buffers. Round
 * builds the raw side, Responder holds the scripted reply and records what it was asked, and
 * tokenAnswering joins a Responder to a token. A result of 1 means the round was answered and 0
 * that it failed; the token's cancelled state is checked separately, because only some failures
 * end the whole attempt.
 */
#include "transport/CancellationToken.h"
#include "transport/SSHChallengeCallback.h"

#include <array>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

// One round as the network library's hook builds it: prompt records with
// answer buffers of the real capacity.
struct Round {
    // The prompts point into `texts` and `buffers`. Growing `buffers` moves the inner vectors but
    // not their heap storage, so earlier answer pointers stay valid. A copied Round would still
    // point into the original. The flag alternates with the index: 0 for the first prompt, 1 for
    // the second, 0 for the third.
    explicit Round(std::vector<std::string> texts) : texts(std::move(texts)) {
        for (std::size_t index = 0; index < this->texts.size(); ++index) {
            // The 'x' filling leaves no zero byte by chance, so answer() ends in the right place
            // only if the callback wrote the terminator.
            buffers.emplace_back(TVL_ANSWER_CAPACITY, 'x');
            prompts.push_back({this->texts[index].data(), this->texts[index].size(),
                               static_cast<std::int32_t>(index % 2), buffers.back().data(),
                               TVL_ANSWER_CAPACITY});
        }
    }
    std::string answer(std::size_t index) const { return buffers[index].data(); }

    std::vector<std::string> texts;
    std::vector<std::vector<char>> buffers;
    std::vector<TVLPrompt> prompts;
};

struct Responder {
    std::optional<SSHAnswers> reply;
    std::vector<std::vector<SSHQuestion>> asked;
};

// The lambda keeps a reference to `responder`, which must therefore outlive every round answered
// through the token.
std::shared_ptr<CancellationToken> tokenAnswering(Responder& responder) {
    auto token = CancellationToken::make();
    token->configureChallenges(
        SSHCredentials(std::string(43, 'A') + "=", nullptr, false,
                       [&responder](const std::vector<SSHQuestion>& questions, CancellationToken&) {
                           responder.asked.push_back(questions);
                           return responder.reply;
                       }));
    return token;
}

TEST(SSHChallengeCallback, ShowsPromptsWithoutControlAndFormatCharacters) {
    Responder responder{SSHAnswers{"one", "two", "three"}, {}};
    auto token = tokenAnswering(responder);
    // The escape byte goes but its printable tail "[2J" stays, the zero-width joiner (E2 80 8D)
    // vanishes, and FF, which is never valid UTF-8, becomes U+FFFD (EF BF BD).
    Round round({"Code\x1b[2J: ", "Pass\xe2\x80\x8dword: ", "bad \xff byte"});

    ASSERT_EQ(answerChallengeRound(token.get(), round.prompts.data(), 3), 1);

    ASSERT_EQ(responder.asked.size(), 1u);
    EXPECT_EQ(responder.asked[0], (std::vector<SSHQuestion>{
                                      {"Code[2J: ", false},
                                      {"Password: ", true},
                                      {"bad \xef\xbf\xbd byte", false},
                                  }));
    EXPECT_EQ(round.answer(0), "one");
    EXPECT_EQ(round.answer(1), "two");
    EXPECT_EQ(round.answer(2), "three");
    EXPECT_FALSE(token->isCancelled());
}

TEST(SSHChallengeCallback, RefusesRoundsTheResponderMustNotSee) {
    // Seventeen answers would fit seventeen prompts, so that round is refused for its size and not
    // for a wrong number of answers.
    Responder responder{SSHAnswers(17, "a"), {}};
    auto token = tokenAnswering(responder);
    Round seventeen(std::vector<std::string>(17, "Prompt: "));
    Round overlong({std::string(TVL_MAX_PROMPT_LENGTH + 1, 'p')});
    Round missingText({"Prompt: "});
    missingText.prompts[0].text = nullptr;

    EXPECT_EQ(answerChallengeRound(token.get(), seventeen.prompts.data(), 17), 0);
    EXPECT_EQ(answerChallengeRound(token.get(), overlong.prompts.data(), 1), 0);
    EXPECT_EQ(answerChallengeRound(token.get(), missingText.prompts.data(), 1), 0);
    EXPECT_EQ(answerChallengeRound(nullptr, seventeen.prompts.data(), 1), 0);
    EXPECT_EQ(answerChallengeRound(token.get(), seventeen.prompts.data(), 0), 0);
    EXPECT_TRUE(responder.asked.empty());

    // Sixteen prompts still pass, and they pass on the same token, so the refusals above did no
    // lasting harm to it.
    responder.reply = SSHAnswers(16, "a");
    EXPECT_EQ(answerChallengeRound(token.get(), seventeen.prompts.data(), 16), 1);
    EXPECT_EQ(responder.asked.size(), 1u);
    EXPECT_FALSE(token->isCancelled());
}

TEST(SSHChallengeCallback, DecliningCancelsTheTokenWhileBadAnswersOnlyFailTheRound) {
    struct Case {
        const char* what;
        std::optional<SSHAnswers> reply;
        bool cancels;
    };
    // A reply with the wrong number of answers is treated like declining and cancels the token; a
    // reply of the right size with one unusable answer does not. The explicit length 3 keeps the
    // bytes from the NUL onwards, which a plain literal would lose.
    const std::array cases{
        Case{"declined", std::nullopt, true},
        Case{"too few answers", SSHAnswers{"a"}, true},
        Case{"too many answers", SSHAnswers{"a", "b", "c"}, true},
        Case{"answer of 4097 bytes", SSHAnswers{"a", std::string(4097, 'b')}, false},
        Case{"answer with a NUL", SSHAnswers{"a", std::string("b\0c", 3)}, false},
    };
    for (const Case& test : cases) {
        Responder responder{test.reply, {}};
        auto token = tokenAnswering(responder);
        Round round({"First: ", "Second: "});
        EXPECT_EQ(answerChallengeRound(token.get(), round.prompts.data(), 2), 0) << test.what;
        EXPECT_EQ(token->isCancelled(), test.cancels) << test.what;
    }

    // With the 4097-byte row above, this fixes the limit from both sides: 4096 bytes arrive whole,
    // with the terminator behind them.
    Responder longest{SSHAnswers{std::string(4096, 'z')}, {}};
    auto token = tokenAnswering(longest);
    Round round({"Code: "});
    EXPECT_EQ(answerChallengeRound(token.get(), round.prompts.data(), 1), 1);
    EXPECT_EQ(round.answer(0), std::string(4096, 'z'));
}

TEST(SSHChallengeCallback, ACancelledTokenOrOneWithoutResponderAnswersNothing) {
    Responder responder{SSHAnswers{"a"}, {}};
    auto cancelled = tokenAnswering(responder);
    cancelled->cancel();
    // Never given configureChallenges, so this token has nobody to ask, while the other one has a
    // responder but is already cancelled.
    auto silent = CancellationToken::make();
    Round round({"Code: "});

    EXPECT_EQ(answerChallengeRound(cancelled.get(), round.prompts.data(), 1), 0);
    EXPECT_EQ(answerChallengeRound(silent.get(), round.prompts.data(), 1), 0);
    EXPECT_TRUE(responder.asked.empty());
}

} // namespace
} // namespace tervalane
