/*
 * Checks keyboard-interactive sign-in end to end: a transport operation blocks on a worker thread
 * while the test thread plays the application's main thread. The responder made by Presenter posts
 * each round to that thread, where the queue shows it and hands the answer back to the waiting
 * worker. A test therefore has to keep pumping while a transfer runs, or the worker waits for a
 * reply nobody delivers. Presenter records what was queued, shown and left open, and the tests
 * compare these records with the outcome of the transfer.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "platform/Base64.h"
#include "testing/KeyboardInteractiveServer.h"
#include "testing/ManualMainThread.h"
#include "transport/SSHChallengeQueue.h"

#include <future>
#include <gtest/gtest.h>
#include <map>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::KeyboardInteractiveServer;
using testing::thrownCase;
using Answers = SSHChallengeQueue::Answers;
using Case = TervalaneError::Case;
using namespace std::chrono_literals;

// The whole hand-off as the application runs it: the responder asks on the
// transfer thread, the request travels to the main thread's queue, the
// presenter shows it there and answers through the queue.
class Presenter {
public:
    // How the user answers a presented round; nothing leaves it open for the test.
    std::function<std::optional<Answers>(const std::vector<SSHQuestion>&)> user;

    // The returned function keeps a pointer to this Presenter, so the Presenter has to outlive any
    // connection that may still call it.
    SSHResponder responder() {
        return [this](const std::vector<SSHQuestion>& questions, CancellationToken& token) {
            // Shared, because the worker waits on the request while the closures on the main
            // thread still use it. shared_from_this() needs a token owned by a shared_ptr, which
            // is why the tests create theirs with CancellationToken::make().
            auto request =
                std::make_shared<SSHChallengeRequest>(questions, token.shared_from_this());
            // The counters and lists are changed only inside posted closures, on the pumping
            // thread that also reads them, so they need no lock.
            mainThread.post([this, request] {
                // Counted before the queue decides whether to show the round, so enqueued can run
                // ahead of presented.sized lists while an earlier round is open.
                ++enqueued;
                queue.enqueue(
                    request, [] { return true; },
                    [this, request](SSHChallengeQueue::Completion done) {
                        presented.push_back(request->questions());
                        // Only an empty optional leaves the round open. An optional holding an
                        // empty list still calls done, which is how a test declines.
                        if (const std::optional<Answers> answers = user(request->questions()))
                            done(*answers);
                        else
                            open.push_back(std::move(done));
                    },
                    [] {});
            });
            return request->waitForReply();
        };
    }

    // Runs the operation on a worker while the main thread pumps and polls.
    template <typename Operation> void run(Operation operation) {
        auto done = std::async(std::launch::async, std::move(operation));
        pumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; });
        // Besides waiting, get() rethrows whatever the operation let out, so tests that expect a
        // failure catch it inside the operation with thrownCase.
        done.get();
    }
    // Returns void because ASSERT_TRUE can only be used in a function without a result.
    void pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(20s)) {
        ASSERT_TRUE(mainThread.runUntil(
            [&] {
                // Polled before the condition is checked, so a change made by the poll counts in
                // the same pass.
                queue.poll();
                return condition();
            },
            limit));
    }

    testing::ManualMainThread mainThread;
    SSHChallengeQueue queue;
    int enqueued = 0;
    std::vector<std::vector<SSHQuestion>> presented;
    // Completions of the rounds left unanswered, in the order shown. Calling one with answers
    // releases the worker waiting on that round.
    std::vector<SSHChallengeQueue::Completion> open;
};

// Answers every prompt it knows by its text.
std::function<std::optional<Answers>(const std::vector<SSHQuestion>&)>
answering(std::map<std::string, std::string> answers) {
    return [answers](const std::vector<SSHQuestion>& questions) -> std::optional<Answers> {
        SSHAnswers reply;
        // Answers go back in the order of the questions. at() throws for a text the map lacks, so
        // an unexpected prompt cannot pass as an empty answer.
        for (const SSHQuestion& question : questions)
            reply.emplace_back(answers.at(question.text));
        return reply;
    };
}

// Two prompts, then one, so a single sign-in has to call the responder twice and return two
// ordered answers the first time. The flag beside each prompt is expected to come through in
// SSHQuestion.
KeyboardInteractiveServer::Options twoRounds() {
    KeyboardInteractiveServer::Options options;
    options.rounds = {
        {"", "", {{"Password: ", false, "s3cret-pw"}, {"Token: ", true, "246810"}}},
        {"second", "", {{"Verification code: ", false, "1357"}}},
    };
    return options;
}

// Pins the server's own fingerprint, so the host key check passes and the prompts decide the
// outcome.
struct KeyboardInteractive : ::testing::Test {
    Connection connection(const KeyboardInteractiveServer& server, SSHResponder responder) {
        return sftpConnection(server, server.port(), server.hostKey().fingerprint,
                              std::move(responder));
    }

    // Declared before the transport and so destroyed after it, since responders point back to the
    // presenter.
    Presenter presenter;
    CurlTransport transport;
};

TEST_F(KeyboardInteractive, AnswersEveryRoundAndKeepsTheSignIn) {
    KeyboardInteractiveServer server(twoRounds());
    testing::writeTextFile(server.rootFile("served.txt"), "hello");
    presenter.user = answering(
        {{"Password: ", "s3cret-pw"}, {"Token: ", "246810"}, {"Verification code: ", "1357"}});
    const Connection site = connection(server, presenter.responder());
    auto token = CancellationToken::make();

    std::vector<RemoteEntry> entries;
    presenter.run([&] { entries = transport.list(RemotePath::root(), site, *token); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name(), "served.txt");
    EXPECT_EQ(presenter.presented, (std::vector<std::vector<SSHQuestion>>{
                                       {{"Password: ", false}, {"Token: ", true}},
                                       {{"Verification code: ", false}},
                                   }));

    // The token keeps the signed-in session: no new rounds.
    presenter.run([&] { transport.inspect(RemotePath::absolute("/served.txt"), site, *token); });
    // Another sign-in would have shown both rounds again and made this 4.
    EXPECT_EQ(presenter.presented.size(), 2u) << server.log();
}

TEST_F(KeyboardInteractive, DecliningEndsTheOperationAsCancelled) {
    KeyboardInteractiveServer server;
    presenter.user = [](const std::vector<SSHQuestion>&) {
        return std::optional<Answers>(Answers());
    };
    const Connection site = connection(server, presenter.responder());
    auto token = CancellationToken::make();

    std::optional<Case> failure;
    presenter.run(
        [&] { failure = thrownCase([&] { transport.list(RemotePath::root(), site, *token); }); });
    EXPECT_EQ(failure, Case::cancelled);
    // The test never cancels the token itself, so the decline must have done it.
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(presenter.presented.size(), 1u);
}

TEST_F(KeyboardInteractive, ARoundOfSeventeenPromptsNeverReachesTheUser) {
    KeyboardInteractiveServer::Options options;
    options.rounds = {{"", "", {}}};
    for (int index = 0; index < 17; ++index)
        options.rounds[0].prompts.push_back({"Prompt " + std::to_string(index) + ": ", false, "a"});
    KeyboardInteractiveServer server(options);
    // With no known answers, any prompt that did get through would throw here.
    presenter.user = answering({});
    const Connection site = connection(server, presenter.responder());
    auto token = CancellationToken::make();

    std::optional<Case> failure;
    presenter.run(
        [&] { failure = thrownCase([&] { transport.list(RemotePath::root(), site, *token); }); });
    EXPECT_EQ(failure, Case::network);
    EXPECT_TRUE(presenter.presented.empty());
    // The uncancelled token and the network case tell this refusal apart from a user who declines.
    EXPECT_FALSE(token->isCancelled());
}

TEST_F(KeyboardInteractive, QueuedRoundsArePresentedOneAfterTheOther) {
    KeyboardInteractiveServer server;
    presenter.user = [](const std::vector<SSHQuestion>&) {
        return std::optional<Answers>();
    };
    const Connection site = connection(server, presenter.responder());
    auto first = CancellationToken::make();
    auto second = CancellationToken::make();
    // Takes the token by reference, so both tokens have to live until the futures are done.
    // Separate tokens keep the second listing from reusing the first one's session.
    auto listing = [&](CancellationToken& token) {
        return std::async(std::launch::async, [&] {
            return thrownCase([&] { transport.list(RemotePath::root(), site, token); });
        });
    };

    auto firstDone = listing(*first);
    // Waiting here fixes the order: the first round is in the queue before the second listing
    // starts.
    presenter.pumpUntil([&] { return presenter.enqueued == 1; });
    auto secondDone = listing(*second);
    presenter.pumpUntil([&] { return presenter.enqueued == 2; });
    // Two rounds queued but one shown: the second waits while the first is open.
    EXPECT_EQ(presenter.presented.size(), 1u);

    presenter.open.at(0)(SSHAnswers{"s3cret-pw"});
    presenter.pumpUntil([&] { return presenter.presented.size() == 2; });
    // Called once the second round is showing, when the first has already been answered, so only
    // the second listing ends as cancelled.
    presenter.queue.cancelAll();
    presenter.pumpUntil([&] {
        return firstDone.wait_for(0s) == std::future_status::ready &&
               secondDone.wait_for(0s) == std::future_status::ready;
    });
    EXPECT_EQ(firstDone.get(), std::nullopt) << "the first listing succeeds";
    EXPECT_EQ(secondDone.get(), Case::cancelled);
    EXPECT_FALSE(first->isCancelled());
}

TEST_F(KeyboardInteractive, APinnedKeyThatDiffersStopsBeforeAnyPrompt) {
    KeyboardInteractiveServer server;
    presenter.user = answering({{"Password: ", "s3cret-pw"}});
    // The client key's fingerprint stands for a pin that cannot match the server's host key.
    const Connection pinnedElsewhere = sftpConnection(
        server, server.port(), testing::testClientKey().fingerprint, presenter.responder());
    auto token = CancellationToken::make();

    std::optional<Case> failure;
    presenter.run([&] {
        failure = thrownCase([&] { transport.list(RemotePath::root(), pinnedElsewhere, *token); });
    });
    EXPECT_EQ(failure, Case::sshHostKeyMismatch);
    EXPECT_TRUE(presenter.presented.empty());
    EXPECT_EQ(server.log().find("round 1 sent"), std::string::npos) << server.log();

    // What trust on first use shows instead: the key the server presents.
    const std::string publicKey = server.hostKey().publicKey;
    // Drops the key type and the space after it, leaving the Base64 text of the key bytes.
    const std::string blob = publicKey.substr(publicKey.find(' ') + 1);
    EXPECT_EQ(CurlTransport::presentedKey(server.host, server.port(), *token),
              base64::decode(blob).value());
    // The nearest values outside the valid port range of 1 to 65535.
    for (const std::int64_t port : {0, 65536})
        EXPECT_EQ(thrownCase([&] { CurlTransport::presentedKey(server.host, port, *token); }),
                  Case::invalidPort);
}

// Slow by nature: the user takes longer than the connect timeout to answer.
TEST_F(KeyboardInteractive, AnAnswerSlowerThanTheConnectTimeoutStillSignsIn) {
    KeyboardInteractiveServer server;
    CurlTransport::setNetworkDefaults(30, 60, true);
    presenter.user = [](const std::vector<SSHQuestion>&) {
        return std::optional<Answers>();
    };
    const Connection site = connection(server, presenter.responder());
    auto token = CancellationToken::make();

    auto done = std::async(std::launch::async, [&] {
        return thrownCase([&] { transport.list(RemotePath::root(), site, *token); });
    });
    presenter.pumpUntil([&] { return presenter.open.size() == 1; });
    const auto answerAt = std::chrono::steady_clock::now() + 45s;
    // Pumps through the 45 seconds instead of sleeping, so the queue is still polled. The limit is
    // raised to 50 seconds because the default of 20 would end the wait too early.
    presenter.pumpUntil([&] { return std::chrono::steady_clock::now() >= answerAt; }, 50s);
    presenter.open[0](SSHAnswers{"s3cret-pw"});
    presenter.pumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(done.get(), std::nullopt);
}

} // namespace
} // namespace tervalane
