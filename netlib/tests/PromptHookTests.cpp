/*
 * Drives the prompt hook the way libssh2 would, with an allocator and an application callback that
 * record what happens to them. A Round holds the prompts and responses of one server request, and
 * its run() passes them to the hook together with a challenge block or a null pointer. The tests
 * then compare the responses, the block's round counter and the number of callback calls. The
 * allocator's state is static, so the fixture resets it before each test.
 */
#include "bridge/tvl_challenge.h"
#include "tvl_prompt_hook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The hook's allocator, watched: every block the hook hands back must hold
// only zeros by then (the answer block is the only one it releases).
struct WatchedMemory {
    // Size of each block by its address, as release() is given only the pointer and has to know
    // how many bytes to check.
    static inline std::map<void*, size_t> sizes;
    static inline bool failAllocations = false;
    static inline int releases = 0;
    static inline bool releasedOnlyZeros = true;

    static void* allocate(size_t size) {
        // Fails before anything is recorded, so a refused request leaves no entry in the map.
        if (failAllocations)
            return nullptr;
        void* block = std::malloc(size);
        sizes[block] = size;
        return block;
    }
    static void release(void* block) {
        const auto* bytes = static_cast<const unsigned char*>(block);
        // The &= keeps a failure: one block with a leftover byte holds the flag at false until
        // reset(). With no release at all the flag stays true, so it proves a wipe only together
        // with a release count.
        releasedOnlyZeros &=
            std::all_of(bytes, bytes + sizes[block], [](unsigned char b) { return b == 0; });
        ++releases;
        sizes.erase(block);
        std::free(block);
    }
    // Leaves the sizes alone. Response texts are freed by Round without passing through release(),
    // so their entries remain until malloc hands out the same address again and allocate()
    // overwrites them.
    static void reset() {
        failAllocations = false;
        releases = 0;
        releasedOnlyZeros = true;
    }
};

const tvl_hook_allocator watched{WatchedMemory::allocate, WatchedMemory::release};

// The application's side: records what it was shown and answers "answer-<i>".
struct Application {
    int calls = 0;
    std::vector<std::string> texts;
    std::vector<int> echoes;
    std::vector<size_t> capacities;
    // What the callback returns: nonzero has the answers sent, 0 declines the round.
    int32_t result = 1;
    bool fillWholeBuffer = false;

    static int32_t answer(void* context, TVLPrompt* prompts, size_t count) {
        auto* app = static_cast<Application*>(context);
        // The call count adds up over rounds, while the vectors are cleared and describe the
        // latest call only.
        ++app->calls;
        app->texts.clear();
        app->echoes.clear();
        app->capacities.clear();
        for (size_t i = 0; i < count; ++i) {
            app->texts.emplace_back(prompts[i].text, prompts[i].length);
            app->echoes.push_back(prompts[i].echo);
            app->capacities.push_back(prompts[i].capacity);
            // Writes no terminating zero on purpose, so the hook has to end the text itself.
            if (app->fillWholeBuffer)
                std::memset(prompts[i].answer, 'x', prompts[i].capacity);
            else
                std::snprintf(prompts[i].answer, prompts[i].capacity, "answer-%zu", i);
        }
        return app->result;
    }
};

// The block starts with a round count of 0 and points to the application object, which must
// outlive it.
TVLChallenge blockFor(Application& app) {
    return TVLChallenge{TVL_CHALLENGE_MAGIC, 0, Application::answer, &app, 0};
}

// One server round: the prompts libssh2 hands over and the responses it reads back.
class Round {
public:
    // The prompts point into the strings of texts_, so that vector must not change afterwards.
    // Echo alternates: 1 for prompts 0, 2, 4 and 0 for 1, 3, 5. The responses start zeroed, which
    // is how an untouched one is recognised later.
    explicit Round(std::vector<std::string> texts) : texts_(std::move(texts)) {
        prompts_.resize(texts_.size());
        responses_.resize(texts_.size());
        for (size_t i = 0; i < texts_.size(); ++i)
            prompts_[i] = {reinterpret_cast<unsigned char*>(texts_[i].data()), texts_[i].size(),
                           static_cast<unsigned char>(i % 2 ? 0 : 1)};
    }
    static Round ofCount(size_t count) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i)
            texts.push_back("Prompt " + std::to_string(i) + ": ");
        return Round(texts);
    }
    // Plays libssh2's part as owner of the response texts. std::free matches the malloc in the
    // watched allocator and accepts the null of an untouched response.
    ~Round() {
        for (auto& response : responses_)
            std::free(response.text);
    }
    // A copy would point to the other object's strings and free the same responses twice. A move
    // takes over the vectors' storage, so the strings stay where the prompts point.
    Round(const Round&) = delete;
    Round(Round&&) = default;

    void withoutText(size_t index) { prompts_[index].text = nullptr; }

    void run(void* privateData, const char* password = nullptr) {
        tvl_prompt_hook(privateData, password, static_cast<int>(prompts_.size()), prompts_.data(),
                        responses_.data(), &watched);
    }
    // nullopt for a response the hook left untouched.
    std::vector<std::optional<std::string>> answers() const {
        std::vector<std::optional<std::string>> result;
        for (const auto& response : responses_) {
            // Tests the pointer and not the length: an empty answer has a text of length 0 and
            // gives "", not nullopt.
            if (response.text)
                result.emplace_back(std::string(response.text, response.length));
            else
                result.emplace_back(std::nullopt);
        }
        return result;
    }

private:
    std::vector<std::string> texts_;
    std::vector<LIBSSH2_USERAUTH_KBDINT_PROMPT> prompts_;
    std::vector<LIBSSH2_USERAUTH_KBDINT_RESPONSE> responses_;
};

std::vector<std::optional<std::string>> untouched(size_t count) {
    return std::vector<std::optional<std::string>>(count);
}

class PromptHook : public ::testing::Test {
protected:
    void SetUp() override { WatchedMemory::reset(); }
};

} // namespace

// Tests both limits at their highest accepted value: 15 short prompts and one of the greatest
// length make 16.
TEST_F(PromptHook, HandsSixteenPromptsToTheApplicationAndSendsItsAnswers) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < 15; ++i)
        texts.push_back("Code " + std::to_string(i) + ": ");
    texts.push_back(std::string(TVL_MAX_PROMPT_LENGTH, 'p'));
    Round round(texts);
    Application app;
    TVLChallenge block = blockFor(app);

    round.run(&block);

    EXPECT_EQ(app.calls, 1);
    EXPECT_EQ(app.texts, texts);
    EXPECT_EQ(app.echoes[0], 1);
    EXPECT_EQ(app.echoes[1], 0);
    EXPECT_EQ(app.capacities, std::vector<size_t>(16, TVL_ANSWER_CAPACITY));
    auto answers = round.answers();
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], "answer-" + std::to_string(i));
    EXPECT_EQ(block.rounds, 1u);
    // One release for 16 answers: the shared answer block goes back, while the 16 copies now
    // belong to the responses.
    EXPECT_EQ(WatchedMemory::releases, 1);
    EXPECT_TRUE(WatchedMemory::releasedOnlyZeros);
}

TEST_F(PromptHook, AnAnswerThatFillsTheWholeBufferIsSentAsItsFirst4096Bytes) {
    Round round = Round::ofCount(1);
    Application app;
    app.fillWholeBuffer = true;
    TVLChallenge block = blockFor(app);

    round.run(&block);

    // The last byte of the buffer gives way to the terminating zero, so one x fewer than the
    // capacity arrives.
    EXPECT_EQ(round.answers()[0], std::string(TVL_ANSWER_CAPACITY - 1, 'x'));
    EXPECT_TRUE(WatchedMemory::releasedOnlyZeros);
}

TEST_F(PromptHook, LeavesRoundsItMustNotAnswerUnanswered) {
    struct Case {
        const char* why;
        size_t prompts;
        void (*prepare)(Round&, TVLChallenge&, Application&);
        int calls;
        uint32_t rounds;
    };
    // The last two numbers are the expected callback calls and round count. Rounds refused by the
    // first checks leave the count at 0; those that fail later have been counted and leave 1. Only
    // the declining application is called at all.
    const Case cases[] = {
        {"17 prompts", 17, [](Round&, TVLChallenge&, Application&) {}, 0, 0},
        {"wrong magic", 1, [](Round&, TVLChallenge& b, Application&) { b.magic = 0x54564332; }, 0,
         0},
        {"no callback", 1, [](Round&, TVLChallenge& b, Application&) { b.callback = nullptr; }, 0,
         0},
        {"a prompt without text", 2,
         [](Round& r, TVLChallenge&, Application&) { r.withoutText(1); }, 0, 1},
        {"the application declines", 2, [](Round&, TVLChallenge&, Application& a) { a.result = 0; },
         1, 1},
        {"no memory", 2,
         [](Round&, TVLChallenge&, Application&) { WatchedMemory::failAllocations = true; }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case needs a working allocator and a clean flag before its own preparation changes
        // them.
        WatchedMemory::reset();
        Round round = Round::ofCount(c.prompts);
        Application app;
        TVLChallenge block = blockFor(app);
        c.prepare(round, block, app);

        round.run(&block);

        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(block.rounds, c.rounds);
        EXPECT_EQ(round.answers(), untouched(c.prompts));
        EXPECT_TRUE(WatchedMemory::releasedOnlyZeros);
    }

    SCOPED_TRACE("a prompt of 2049 bytes");
    Round tooLong({"Code: ", std::string(TVL_MAX_PROMPT_LENGTH + 1, 'p')});
    Application app;
    TVLChallenge block = blockFor(app);
    tooLong.run(&block);
    EXPECT_EQ(app.calls, 0);
    EXPECT_EQ(tooLong.answers(), untouched(2));
}

// A round without prompts uses up the first of the eight, rounds 2 to 8 are answered, and the
// ninth is left untouched.
TEST_F(PromptHook, AnswersAtMostEightRoundsOfOneSignIn) {
    Application app;
    TVLChallenge block = blockFor(app);

    Round informationOnly = Round::ofCount(0);
    informationOnly.run(&block);
    EXPECT_EQ(block.rounds, 1u);
    EXPECT_EQ(app.calls, 0);

    for (int round = 2; round <= 8; ++round) {
        Round next = Round::ofCount(1);
        next.run(&block);
        EXPECT_EQ(next.answers()[0], "answer-0") << "round " << round;
    }
    Round ninth = Round::ofCount(1);
    ninth.run(&block);
    EXPECT_EQ(ninth.answers(), untouched(1));
    // Eight counted rounds less the one without prompts, which never reached the application.
    EXPECT_EQ(app.calls, 7);

    // The bridge resets the counter for every new sign-in.
    block.rounds = 0;
    Round fresh = Round::ofCount(1);
    fresh.run(&block);
    EXPECT_EQ(fresh.answers()[0], "answer-0");
}

TEST_F(PromptHook, WithoutABlockASinglePromptGetsThePasswordAsStockLibcurlDoes) {
    Round single = Round::ofCount(1);
    single.run(nullptr, "secret");
    EXPECT_EQ(single.answers()[0], "secret");

    Round noPassword = Round::ofCount(1);
    noPassword.run(nullptr, nullptr);
    // A missing password is sent as an empty text, unlike the two prompts below, whose responses
    // stay untouched.
    EXPECT_EQ(noPassword.answers()[0], "");

    Round two = Round::ofCount(2);
    two.run(nullptr, "secret");
    EXPECT_EQ(two.answers(), untouched(2));
}
