/*
 * Runs NameFilter over a table of locales, filters and names, covering case, blanks, accents and
 * composed against decomposed letters.
 */
#include "workspace/NameFilter.h"
#include "workspace/tests/FileRowTesting.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

TEST(NameFilter, CaselessContainmentWithBlanksAndMarksCounting) {
    struct Case {
        const char* locale;
        const char* filter;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"en_GB", "", "anything", true},
        {"en_GB", "read", "README.md", true},
        {"en_GB", "MD", "readme.md", true},
        {"en_GB", "y f", "my file", true},
        {"en_GB", "y f", "myfile", false},
        {"en_GB", " ", "myfile", false},
        {"en_GB", "strasse", "Straße.txt", true},
        {"en_GB", "résumé", "RÉSUMÉ.pdf", true},
        {"en_GB", "resume", "Résumé.pdf", false},
        {"en_GB", "e", "\xC3\xA9t\xC3\xA9", false},  // é composed
        {"en_GB", "\xC3\xA9", "cafe\xCC\x81", true}, // é decomposed in the name
        {"en_GB", "kır", "KIR", false},
        {"tr_TR", "kır", "KIR", true},
        {"tr_TR", "istanbul", "İSTANBUL", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.locale) + " " + test.filter + " in " + test.name);
        const testing::PinnedLocale pinned(test.locale, "UTC");
        EXPECT_EQ(NameFilter(test.filter).matches(test.name), test.matches);
    }
}

} // namespace
} // namespace tervalane
