// KPML digit patterns: every translation the phone makes, and what the compiled expressions match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presence/kpml_dregex.h"

namespace {

// Checks KpmlDregex in two stages: the text that Translate makes of a pattern, then what the
// compiled expression finds in a string of keys. Translate's result counts the characters it took,
// so it can be smaller than the pattern's length when it stops early. In the table a pattern is
// valid exactly when that count is above zero. A last test covers copies.
struct Translation {
    const char* kpml;
    int result;              // -1 refused, 0 nothing translated, else characters taken
    const char* expression;  // when result > 0
};

TEST(KpmlDregex, TranslationTable)
{
    const std::string x255 = "x{255}";
    // Classes are written out key by key: [^2-5] becomes the six other digits, and [^x] is refused
    // because it leaves none. In "123-4" translation stops at the dash, so 3 characters are taken
    // and the pattern is still valid. A letter inside a count is skipped, which makes 1{a2} the
    // same as 1{2}.
    const std::vector<Translation> table = {
        {"1", 1, "(1)"},
        {"x", 1, "([0-9])"},
        {"*", 1, "(\\*)"},
        {"a", 1, "(A)"},
        {"r", 1, "(R)"},
        {"#9", 2, "(#9)"},
        {"1.", 2, "(1*)"},
        {"x{4}", 4, "([0-9]{4})"},
        {"x{1}", 4, "([0-9])"},
        {"x{0}", -1, ""},
        {"x{2,}", 5, "([0-9]{2,})"},
        {"x{,3}", 5, "([0-9]{0,3})"},
        {"x{,}", 4, "([0-9]*)"},
        {"x{3,1}", -1, ""},
        {"x{2", -1, ""},
        {"1{a2}", 5, "(1{2})"},
        {"[12]", 4, "([12])"},
        {"[2-5]", 5, "([2345])"},
        {"[^2-5]", 6, "([016789])"},
        {"[*#]", 4, "([#\\*])"},
        {"[A-C]", 5, "([ABC])"},
        {"[x]", 3, "([0123456789])"},
        {"[^]", 3, "([0123456789])"},
        {"[5-2]", -1, ""},
        {"[1-A]", -1, ""},
        {"[]", -1, ""},
        {"[12", -1, ""},
        {"[^x]", -1, ""},
        {"L1", 2, "(L1)"},
        {"L*", 2, "(L\\*)"},
        {"Lx", -1, ""},
        {"L", -1, ""},
        {"123-4", 3, "(123)"},
        {"z12", 0, ""},
        {"{2}", 0, ""},
        {".1", 0, ""},
        {"", 0, ""},
        // A repetition count is bounded by what the matcher takes.
        {"x{255}", 6, "([0-9]{255})"},
        {"x{256}", -1, ""},
        {"x{1,256}", -1, ""},
        {"x{99999999999}", -1, ""},
    };
    for (const Translation& row : table) {
        SCOPED_TRACE(row.kpml);
        std::string out;
        EXPECT_EQ(KpmlDregex::Translate(row.kpml, out), row.result);
        // Refused and untranslated rows carry only a placeholder expression, so the output is
        // compared for positive results alone.
        if (row.result > 0)
            EXPECT_EQ(out, row.expression);
        EXPECT_EQ(KpmlDregex(row.kpml).IsValid(), row.result > 0);
    }
}

TEST(KpmlDregex, CompiledPatternsMatchKeys)
{
    struct Case {
        const char* kpml;
        const char* subject;
        bool matches;
        int start;
        int end;
    };
    // The pattern may match anywhere in the subject, and the end is one past the last matched key:
    // *9 in "1*9" starts at 1 and ends at 3. L is matched literally, so L1 finds nothing in "111".
    const std::vector<Case> table = {
        {"x{3}", "5555", true, 0, 3},
        {"#", "12#", true, 2, 3},
        {"[^2-5]", "234", false, 0, 0},
        {"*9", "1*9", true, 1, 3},
        {"L1", "111", false, 0, 0},
        {"a", "A", true, 0, 1},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.kpml);
        KpmlDregex pattern(c.kpml);
        ASSERT_TRUE(pattern.IsValid());
        // Neither position is checked after a failed match, so callers should not count on their
        // values then.
        int start = -1;
        int end = -1;
        EXPECT_EQ(pattern.Match(c.subject, &start, &end), c.matches);
        if (c.matches) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
    }
}

TEST(KpmlDregex, CopiesKeepTheirValidity)
{
    const KpmlDregex valid("x{2}");
    const KpmlDregex refused("[]");
    const KpmlDregex empty("");
    const KpmlDregex a(valid);
    const KpmlDregex b(refused);
    const KpmlDregex c(empty);
    EXPECT_TRUE(a.IsValid());
    EXPECT_FALSE(b.IsValid());
    EXPECT_FALSE(c.IsValid()) << "an empty expression never compiled, and neither does its copy";
    // The copy holds a handle of its own rather than sharing the source's.
    EXPECT_NE(a.Handle(), valid.Handle());
    // Both position pointers may be null when only the yes or no matters.
    EXPECT_TRUE(a.Match("12", nullptr, nullptr));
}

}  // namespace
