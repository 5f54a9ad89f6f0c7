#include "platform/SystemVersion.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

using namespace tervalane::platform;

TEST(SystemVersion, FirstThreeNumbersOfTheKernelRelease) {
    struct Case {
        std::string release;
        std::string expected;
    };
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
