/*
 * Checks the delivery of a sign-in callback over the per-user socket, from the sending call to the
 * server's signal. Each case starts a fresh server that expects a given user, sends one URL from a
 * second thread while an event loop serves the socket, and compares what the server reported. The
 * runtime folder is a temporary one with mode 0700, which the socket path demands.
 */
#include "platform/qt/SignInCallbackChannel.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tervalane::platform;

namespace {

// What a server for `user` receives when `url` is delivered to it.
std::vector<QString> received(uid_t user, const QString& url, bool* delivered) {
    tervalane::testing::qtApplication<QCoreApplication>();
    SignInCallbackServer server(nullptr, user);
    EXPECT_TRUE(server.listen());
    std::vector<QString> urls;
    QEventLoop loop;
    QObject::connect(&server, &SignInCallbackServer::callbackReceived,
                     [&](const QString& got) { urls.push_back(got); });
    // The sending call may wait for the server, so it gets its own thread; this one must stay free
    // to turn the loop.
    std::future<bool> sent =
        std::async(std::launch::async, [url] { return deliverSignInCallback(url, 2000); });
    // Runs the server until the handler side has given up or finished.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    *delivered = sent.get();
    return urls;
}

} // namespace

TEST(SignInCallbackChannel, OnlyTheSameUserIsHeardAndOnlyWithinTheLimit) {
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    std::filesystem::create_directory(folder.file("run"));
    chmod(folder.file("run").c_str(), 0700);
    environment.set("XDG_RUNTIME_DIR", folder.file("run"));

    const QString url = "com.example.app://sign-in/done?state=s&code=c";
    // Comes to one less than largestCallback: if that were 100, the 45 characters of url would get
    // 54 more, 99 together.
    const QString longest =
        url + QString(SignInCallbackServer::largestCallback - url.size() - 1, 'x');
    struct Case {
        const char* what;
        uid_t user;
        QString url;
        std::vector<QString> expected;
    };
    // The other user is made by changing whom the server expects; the sender runs as the test's
    // own user in every row.
    const Case cases[] = {
        {"the same user", getuid(), url, {url}},
        {"the longest message", getuid(), longest, {longest}},
        {"one byte more", getuid(), longest + "x", {}},
        {"another user", getuid() + 1, url, {}},
    };
    for (const Case& c : cases) {
        bool delivered = false;
        EXPECT_EQ(received(c.user, c.url, &delivered), c.expected) << c.what;
        if (c.url.size() > longest.size()) {
            EXPECT_FALSE(delivered) << c.what;
        }
    }
}
