// The program's command line as one text.
#include <gtest/gtest.h>

#include "app/phone_base.h"
#include "foundation/utf8.h"

// Runs a table of argument lists through BuildCommandLine; the joined text is neither quoted nor
// trimmed, so argument boundaries cannot be recovered from it.
TEST(PhoneBase, BuildCommandLineJoinsTheArgumentsAfterTheProgramName)
{
    // In the last row the empty argument adds no characters but its separator remains, giving a
    // leading blank before x.
    const struct {
        const char* name;
        std::vector<const char*> argv;
        const char* expected;
    } cases[] = {
        {"no argument", {"kavrinquorvel"}, ""},
        {"one", {"kavrinquorvel", "show"}, "show"},
        {"joined with one blank, unquoted", {"kavrinquorvel", "show=hello", "world"}, "show=hello world"},
        {"blanks inside an argument stay", {"kavrinquorvel", "show=a  b", "c"}, "show=a  b c"},
        {"empty arguments keep their blanks", {"kavrinquorvel", "", "x"}, " x"},
    };
    for (const auto& row : cases) {
        wxArrayString argv;
        for (const char* arg : row.argv)
            argv.Add(wxString::FromUTF8(arg));
        // The count includes the program name, so the first row passes 1 and still expects an
        // empty text.
        EXPECT_EQ(ToUtf8(BuildCommandLine(static_cast<int>(argv.size()), argv)), row.expected) << row.name;
    }
}
