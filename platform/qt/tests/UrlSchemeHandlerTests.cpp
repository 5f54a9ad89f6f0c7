/*
 * Checks the two texts that make the program a URL scheme's handler: the desktop entry with its
 * Exec line, and the list of default applications with the scheme's line set.
 */
#include "platform/qt/UrlSchemeHandler.h"

#include <gtest/gtest.h>

using namespace tervalane::platform;

TEST(UrlSchemeHandler, ExecLineQuotesTheExecutable) {
    const std::optional<QString> entry =
        urlSchemeHandlerEntry("com.example.app", "/opt/My \"Apps\"/100%/$bin\\tervalane");
    ASSERT_TRUE(entry);
    // Two escapings add up: quoting puts a backslash before a quote, dollar or backslash, then the
    // file format doubles every backslash. One backslash so becomes four, and a percent sign is
    // doubled.
    EXPECT_TRUE(
        entry->contains("\nExec=\"/opt/My \\\\\"Apps\\\\\"/100%%/\\\\$bin\\\\\\\\tervalane\" "
                        "--sign-in-callback %u\n"))
        << entry->toStdString();
    EXPECT_FALSE(urlSchemeHandlerEntry("com.example.app", "/opt/new\nline"));
}

TEST(UrlSchemeHandler, OnlyTheSchemesDefaultChanges) {
    const QString line = "x-scheme-handler/com.example.app=handler.desktop;";
    struct Case {
        QString before, after;
    };
    // In turn: empty text, no defaults group yet, an old line replaced in its place, and a new
    // line put right under the heading, with the missing last newline supplied.
    const Case cases[] = {
        {"", "[Default Applications]\n" + line + "\n"},
        {"[Added Associations]\ntext/plain=editor.desktop;\n",
         "[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\n" + line +
             "\n"},
        {"[Default Applications]\ntext/html=browser.desktop;\n"
         "x-scheme-handler/com.example.app=old.desktop;\n[Removed Associations]\nimage/png=a;\n",
         "[Default Applications]\ntext/html=browser.desktop;\n" + line +
             "\n[Removed Associations]\nimage/png=a;\n"},
        {"# mine\n[Default Applications]\ntext/html=browser.desktop;",
         "# mine\n[Default Applications]\n" + line + "\ntext/html=browser.desktop;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withDefaultHandler(c.before, "com.example.app", "handler.desktop"), c.after)
            << c.before.toStdString();
}
