#include "kit/HalvexAuthenticationError.h"
#include "kit/HalvexWebAuthentication.h"
#include "platform/qt/SignInCallbackChannel.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <thread>

using namespace halvex;
using tervalane::platform::deliverSignInCallback;

namespace {

constexpr const char* endpoint = "https://" TERVALANE_HALVEX_HOST "/oauth/authorize";
constexpr const char* redirect = "com.halvexsw.tervalane://sign-in/done";
const std::string state(43, 's');

HalvexPKCERequest request(const std::string& withState = state) {
    return HalvexPKCERequest(endpoint, "tervalane", redirect, "openid", std::string(43, 'v'),
                             withState);
}

std::string callback(const std::string& withState, const std::string& code) {
    return std::string(redirect) + "?state=" + withState + "&code=" + code;
}

// A test home with a private runtime folder, and a browser that, once it is
// asked to open a page, sends the given callbacks the way the scheme's
// handler process does.
class HalvexWebAuthenticationTest : public ::testing::Test {
protected:
    HalvexWebAuthenticationTest() {
        tervalane::testing::qtApplication<QCoreApplication>();
        environment.home(home.path());
        std::filesystem::create_directory(home.file("run"));
        chmod(home.file("run").c_str(), 0700);
        environment.set("XDG_RUNTIME_DIR", home.file("run"));
    }
    ~HalvexWebAuthenticationTest() override {
        for (std::thread& browser : browsers)
            browser.join();
    }

    tervalane::platform::WebSignInSession::Opener browser(std::vector<std::string> callbacks) {
        return [this, callbacks](const QString& url) {
            opened.push_back(url.toStdString());
            browsers.emplace_back([callbacks] {
                for (const std::string& url : callbacks)
                    deliverSignInCallback(QString::fromStdString(url));
            });
            return true;
        };
    }

    // The scheme handler's process, which runs beside this one's event loop.
    static std::future<bool> handler(const std::string& url) {
        return std::async(std::launch::async,
                          [url] { return deliverSignInCallback(QString::fromStdString(url)); });
    }

    // The code, or the text of the failure, once the sign-in has ended.
    static std::string outcome(QCoro::Task<std::string> task) {
        std::optional<std::string> result;
        QEventLoop loop;
        auto wait = [&](QCoro::Task<std::string> signIn) -> QCoro::Task<> {
            try {
                result = "code " + co_await std::move(signIn);
            } catch (const HalvexAuthenticationError& error) {
                result = error.description();
            } catch (const HalvexSignInCancelled&) {
                result = "cancelled";
            }
            loop.quit();
        };
        QCoro::Task<> waiting = wait(std::move(task));
        if (!result)
            loop.exec();
        return *result;
    }

    tervalane::testing::TemporaryFolder home;
    tervalane::testing::ScopedEnvironment environment;
    std::vector<std::string> opened;
    std::vector<std::thread> browsers;
};

} // namespace

TEST_F(HalvexWebAuthenticationTest, TheCodeComesBackThroughTheSchemeHandler) {
    HalvexWebAuthentication authentication(browser({callback(state, "the-code")}));
    const HalvexPKCERequest made = request();
    EXPECT_EQ(outcome(authentication.authorize(made)), "code the-code");
    EXPECT_EQ(opened, std::vector{made.authorizationURL()});
    EXPECT_FALSE(authentication.signingIn());

    QFile entry(home.file(".local/share/applications/"
                          "tervalane-sign-in-com.halvexsw.tervalane.desktop")
                    .c_str());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/com.halvexsw.tervalane;\n"));
    EXPECT_TRUE(text.contains(" --sign-in-callback %u\n"));
    QFile mimeApps(home.file(".config/mimeapps.list").c_str());
    ASSERT_TRUE(mimeApps.open(QIODevice::ReadOnly));
    EXPECT_EQ(mimeApps.readAll(), "[Default Applications]\nx-scheme-handler/com.halvexsw.tervalane="
                                  "tervalane-sign-in-com.halvexsw.tervalane.desktop;\n");
}

TEST_F(HalvexWebAuthenticationTest, CallbacksAreCheckedAndOnlyTheFirstCounts) {
    struct Case {
        const char* what;
        std::vector<std::string> callbacks;
        std::string expected;
    };
    std::string otherCase = state;
    otherCase[0] = 'S';
    const Case cases[] = {
        {"a state differing in case",
         {callback(otherCase, "x")},
         "The sign-in response could not be verified. Start sign-in again."},
        {"another scheme is not ours and the session waits",
         {"org.example.other://sign-in/done?state=" + state + "&code=x", callback(state, "right")},
         "code right"},
        {"a second callback finds nothing pending",
         {callback(state, "first"), callback(state, "second")},
         "code first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HalvexWebAuthentication authentication(browser(c.callbacks));
        EXPECT_EQ(outcome(authentication.authorize(request())), c.expected);
    }
}

TEST_F(HalvexWebAuthenticationTest, ASecondSignInIsRefusedAndTheFirstRunsOn) {
    HalvexWebAuthentication authentication(browser({}));
    QCoro::Task<std::string> first = authentication.authorize(request());
    EXPECT_EQ(outcome(authentication.authorize(request())),
              "A sign-in request is already open. Complete or cancel it first.");
    EXPECT_TRUE(authentication.signingIn());
    EXPECT_EQ(opened.size(), 1u);
    std::future<bool> sent = handler(callback(state, "first"));
    EXPECT_EQ(outcome(std::move(first)), "code first");
    EXPECT_TRUE(sent.get());
}

TEST_F(HalvexWebAuthenticationTest, ACancelledSignInIgnoresALateCallback) {
    HalvexWebAuthentication authentication(browser({}));
    std::vector<bool> followed;
    QObject::connect(&authentication, &HalvexWebAuthentication::signingInChanged,
                     [&](bool signingIn) { followed.push_back(signingIn); });
    QCoro::Task<std::string> signIn = authentication.authorize(request());
    authentication.cancel();
    EXPECT_FALSE(authentication.signingIn());
    EXPECT_FALSE(deliverSignInCallback(QString::fromStdString(callback(state, "late"))));
    EXPECT_EQ(outcome(std::move(signIn)), "cancelled");
    EXPECT_EQ(followed, (std::vector{true, false}));
    authentication.cancel();

    // The next sign-in starts afresh.
    QCoro::Task<std::string> next = authentication.authorize(request());
    std::future<bool> sent = handler(callback(state, "next"));
    EXPECT_EQ(outcome(std::move(next)), "code next");
    EXPECT_TRUE(sent.get());
}

TEST_F(HalvexWebAuthenticationTest, WithoutABrowserOrARuntimeFolderTheSignInIsUnavailable) {
    const std::string unavailable =
        "The system sign-in window could not be opened. Please try again.";
    HalvexWebAuthentication noBrowser([](const QString&) { return false; });
    EXPECT_EQ(outcome(noBrowser.authorize(request())), unavailable);
    EXPECT_FALSE(noBrowser.signingIn());
    // Nothing is left listening.
    EXPECT_FALSE(deliverSignInCallback(QString::fromStdString(callback(state, "x"))));

    for (const char* folder : {"relative", "/nonexistent-runtime-folder"}) {
        environment.set("XDG_RUNTIME_DIR", folder);
        HalvexWebAuthentication authentication(browser({}));
        EXPECT_EQ(outcome(authentication.authorize(request())), unavailable) << folder;
    }
    chmod(home.file("run").c_str(), 0755);
    environment.set("XDG_RUNTIME_DIR", home.file("run"));
    HalvexWebAuthentication shared(browser({}));
    EXPECT_EQ(outcome(shared.authorize(request())), unavailable);
    EXPECT_TRUE(opened.empty());
}
