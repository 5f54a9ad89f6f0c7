/*
 * Checks the reading and writing of desktop entries and the command lines made from them. Text
 * passes two layers: DesktopEntry::parse() reads the file format, then execArguments() or
 * execFieldArguments() splits the Exec value by its quoting; execValue() and escapedDesktopValue()
 * go the other way. launchArguments() builds on these to put a file in the place of a field code.
 * Malformed text gives an empty optional, while a bad boolean throws when it is asked for.
 */
#include "platform/DesktopApplication.h"
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tervalane::platform;

TEST(DesktopEntry, ExecRoundTripsAwkwardArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"/usr/bin/tervalane"},
        {"/home/a b/My Apps/Tervalane"},
        {"/opt/it's \"quoted\"/run"},
        {"/opt/$HOME/`id`/back\\slash/100%/%f"},
        {"/opt/Zoë ü/\t-tab-is-refused"},
        {"/opt/semi;colon/#hash/(p)&|<>~*?"},
        {"/usr/bin/tervalane", "--flag", ""},
    };
    for (const auto& arguments : cases) {
        auto exec = execValue(arguments);
        // The row with a tab checks a refusal: with no Exec value there is nothing to send through
        // the file.
        if (arguments.front().find('\t') != std::string::npos) {
            EXPECT_FALSE(exec);
            continue;
        }
        ASSERT_TRUE(exec) << arguments.front();
        // Through the file as the Exec key's text, and back.
        auto entry =
            DesktopEntry::parse("[Desktop Entry]\nExec=" + escapedDesktopValue(*exec) + "\n");
        ASSERT_TRUE(entry) << *exec;
        // The comparison covers the empty last argument as well, which only quotes can keep from
        // vanishing.
        EXPECT_EQ(execArguments(*entry->string("Exec")), arguments) << *exec;
    }
    for (const std::string refused : {"/a\nb", "/a\x7f", "/a\x01", "/bad\xff"})
        EXPECT_FALSE(execValue({refused}));
}

TEST(DesktopEntry, ReadsWhatOtherToolsWrite) {
    // Blanks around the equals sign, a carriage return at a line's end and 1 for true are
    // tolerated. Name[de] is a key of its own, and the Name of the later group must not replace
    // the entry's.
    auto entry = DesktopEntry::parse("# written by hand\n"
                                     "[Desktop Entry]\r\n"
                                     "Name = Tervalane\n"
                                     "Name[de]=Tervalane DE\n"
                                     "Comment=\\sa\\tb\\\\c\n"
                                     "Exec=tervalane --start %U\n"
                                     "Hidden=1\n"
                                     "\n"
                                     "[Desktop Action New]\n"
                                     "Name=Other group\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), "Tervalane");
    EXPECT_EQ(entry->string("Name[de]"), "Tervalane DE");
    EXPECT_EQ(entry->string("Comment"), " a\tb\\c");
    // The field code comes back as plain text here; execFieldArguments() is the call that marks it
    // as a code.
    EXPECT_EQ(execArguments(*entry->string("Exec")),
              (std::vector<std::string>{"tervalane", "--start", "%U"}));
    EXPECT_EQ(entry->boolean("Hidden"), true);
    EXPECT_EQ(entry->boolean("Missing"), std::nullopt);

    auto odd = DesktopEntry::parse("[Desktop Entry]\nHidden=maybe\n");
    ASSERT_TRUE(odd);
    // parse() has accepted this entry: the value is judged only when it is read as a boolean.
    EXPECT_THROW(odd->boolean("Hidden"), std::invalid_argument);
}

TEST(DesktopEntry, RefusesWhatIsNoDesktopEntry) {
    for (const char* text : {
             "",
             "Exec=/bin/true\n",                        // key before any group
             "[Other]\nExec=/bin/true\n",               // no entry group
             "[Desktop Entry]\njust words\n",           // neither key nor group
             "[Desktop Entry]\nExec=a\\qb\n",           // unknown escape
             "[Desktop Entry]\nBad Key=1\n",            // blank in a key
             "[Desktop Entry]\n[Desktop Entry]\nA=1\n", // group twice
             "[Desktop Entry]\nName=\xff\n",            // not UTF-8
         })
        EXPECT_FALSE(DesktopEntry::parse(text)) << text;
    // An open quote, a backslash before a character that takes none, and a backslash with nothing
    // after it.
    for (const char* exec : {"\"unterminated", "\"bad \\q escape\"", "trailing\\"})
        EXPECT_FALSE(execArguments(exec)) << exec;
}

TEST(DesktopEntry, KeepsFieldCodesApartFromLiteralPercentSigns) {
    struct Row {
        const char* exec;
        std::vector<ExecArgument> arguments;
    };
    // An argument is a list of pieces, each either text or a code with its letter. 100%%%U is read
    // from the left: %% gives the percent sign that joins 100, and %U is then a code.
    const Row rows[] = {
        {"editor %f", {{{"editor"}}, {{"", 'f'}}}},
        {"editor %%f", {{{"editor"}}, {{"%f"}}}},
        {"editor --file=%f", {{{"editor"}}, {{"--file="}, {"", 'f'}}}},
        {"sh -c \"x %f\"", {{{"sh"}}, {{"-c"}}, {{"x "}, {"", 'f'}}}},
        {"a 100%%%U", {{{"a"}}, {{"100%"}, {"", 'U'}}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(execFieldArguments(row.exec), row.arguments) << row.exec;
    // A percent sign at the very end is neither a code nor a literal.
    EXPECT_FALSE(execFieldArguments("editor %"));
}

TEST(DesktopApplication, LaunchArgumentsGiveTheFileOnlyAsAWholeArgument) {
    const std::string file = "/home/ada/.local/share/Tervalane/Edits/E1/Working/a b#.txt";
    // In a URI the blank becomes %20 and the # becomes %23; %u and %U get this form, %f and %F the
    // plain path.
    const std::string uri = "file:///home/ada/.local/share/Tervalane/Edits/E1/Working/a%20b%23.txt";
    const std::string entryPath = "/usr/share/applications/org.example.Editor.desktop";
    struct Case {
        std::string exec;
        // Empty when the entry cannot be used for the file: its code is missing, joined to other
        // text, given twice or in the program's place, the quoting is broken, or the entry wants a
        // terminal.
        std::optional<std::vector<std::string>> launched;
        bool terminal = false;
    };
    const std::vector<Case> cases{
        {"editor %f", std::vector<std::string>{"editor", file}},
        {"editor --new-window %F", std::vector<std::string>{"editor", "--new-window", file}},
        {"editor %u", std::vector<std::string>{"editor", uri}},
        {"editor %U", std::vector<std::string>{"editor", uri}},
        {"editor %i %f",
         std::vector<std::string>{"editor", "--icon", "accessories-text-editor", file}},
        {"editor %c %f", std::vector<std::string>{"editor", "Example Editor", file}},
        {"editor %k %f", std::vector<std::string>{"editor", entryPath, file}},
        // Deprecated codes expand to nothing.
        {"editor %d %m %f", std::vector<std::string>{"editor", file}},
        // "%%f" is the text "%f", not a file code: no place for the file.
        {"editor %%f", std::nullopt},
        {"editor --file=%f", std::nullopt},
        {"editor", std::nullopt},
        {"editor %f %u", std::nullopt},
        {"%f", std::nullopt},
        {"editor \"%f", std::nullopt},
        {"editor %f", std::nullopt, true},
    };
    for (const Case& entry : cases) {
        // Escaping exec here lets the rows above hold the Exec value itself, without the file's
        // own escapes.
        const auto parsed = DesktopEntry::parse(
            "[Desktop Entry]\nType=Application\nName=Example Editor\n"
            "Icon=accessories-text-editor\nExec=" +
            escapedDesktopValue(entry.exec) + (entry.terminal ? "\nTerminal=true\n" : "\n"));
        ASSERT_TRUE(parsed) << entry.exec;
        // %c and %i are filled from the parsed Name and Icon, %i as two arguments, and %k from
        // entryPath.
        const DesktopApplication application{
            "org.example.Editor.desktop", entryPath, 0, 0, {}, *parsed};
        EXPECT_EQ(launchArguments(application, file), entry.launched) << entry.exec;
    }
}
