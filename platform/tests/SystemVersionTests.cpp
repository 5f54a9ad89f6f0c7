/*
 * Checks how a kernel release becomes three numbers and how the distribution's name and the
 * release become one line of text. Fixed inputs cover the parsing rules, and the calls without
 * arguments are then tried on the running system.
 */
#include "platform/SystemVersion.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

using namespace tervalane::platform;

TEST(SystemVersion, FirstThreeNumbersOfTheKernelRelease) {
    struct Case {
        std::string release;
        std::string expected;
    };
    // Reading stops at the first part that is not a number and fills up with zeros, so 6..1 gives
    // 6.0.0 and the 1 is not used. Leading zeros and a fourth number are dropped. A first number
    // too large for 64 bits counts as unreadable, which makes the whole result 0.0.0.
    const Case cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.10", "5.10.0"},
        {"6", "6.0.0"},
        {"4.19.0+", "4.19.0"},
        {"6.1.0.1", "6.1.0"},
        {"06.01.000", "6.1.0"},
        {"6..1", "6.0.0"},
        {"6.x.1", "6.0.0"},
        {"", "0.0.0"},
        {"linux", "0.0.0"},
        {"99999999999999999999.1.2", "0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(versionTriple(c.release), c.expected);
    }
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(systemVersionTriple(), versionTriple(names.release));
}

TEST(SystemVersion, NamesTheDistributionAndKernelOnOneLine) {
    struct Case {
        const char* osRelease;
        const char* expected;
    };
    // Quotes are removed and escapes resolved, and a tab becomes a space. Without a PRETTY_NAME
    // the name is Linux, even if an ID is present.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted, Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=Bare\n", "Bare, Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"Escaped \\\"quote\\\"\"\n", "Escaped \"quote\", Linux 6.1.0-18-amd64"},
        {"PRETTY_NAME=\"Tab\there\"\n", "Tab here, Linux 6.1.0-18-amd64"},
        {"ID=unknown\n", "Linux, Linux 6.1.0-18-amd64"},
        {"", "Linux, Linux 6.1.0-18-amd64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemVersionText(c.osRelease, "6.1.0-18-amd64"), c.expected) << c.osRelease;

    // The name is 129 bytes long, as é takes two in UTF-8. A cut after 128 would leave half of it,
    // so the expected text ends before the é.
    const std::string longName = "PRETTY_NAME=\"" + std::string(127, 'x') + "é\"\n";
    EXPECT_EQ(systemVersionText(longName, "6.1.0"), std::string(127, 'x') + ", Linux 6.1.0");
}

TEST(SystemVersion, DescribesThisComputer) {
    const std::string text = systemVersionText();
    // The names differ between computers, so just the separator and the single line are checked.
    EXPECT_NE(text.find(", Linux "), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}
