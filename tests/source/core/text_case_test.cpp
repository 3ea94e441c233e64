// Protocol text compared without regard to case.
#include <gtest/gtest.h>

#include <string_view>

#include "core/text_case.h"

namespace {

// Each row goes through EqualsIgnoringCase twice, the second time with the arguments swapped, so a
// comparison that looks at only one side's length or folds only one side's letters is caught. The
// row's name is printed on failure.
TEST(TextCase, EqualsIgnoringCaseComparesEveryByteFolded)
{
    struct Case {
        const char* name;
        // Views carry their own length. That is what lets the embedded zero row reach the letter
        // after the zero, where a plain literal would end early.
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"the same text", "PCMU", "PCMU", true},
        {"letters in another case", "localTCF", "LOCALtcf", true},
        {"two empty texts", "", "", true},
        {"one letter more", "localTCF", "localTCFx", false},
        {"empty against text", "", "a", false},
        {"another letter", "speex", "speey", false},
        {"digits and signs are themselves", "t38-UDP_1", "T38-udp_1", true},
        {"a byte above ASCII is not folded (C locale)", "\xC4", "\xE4", false},
        {"an embedded zero byte counts", std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

}  // namespace
