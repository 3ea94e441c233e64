// The fax engine's logger (prefix, name rules, growth, dumps) and its pointer list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fax/fax_log.h"
#include "fax/pointer_list.h"

namespace {

std::vector<std::string> g_lines;

int Collect(const char* format, va_list args)
{
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    g_lines.emplace_back(text);
    return 0;
}

class FaxLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        log = fax_log_new(Collect);
        ASSERT_NE(log, nullptr);
    }
    void TearDown() override { fax_log_free(log); }
    fax_log* log = nullptr;
};

TEST_F(FaxLog, NamedLinesCarryNameAndSampleClock)
{
    int clock = 8000;
    fax_log_name(log, "t38_iaf", &clock);
    fax_log_printf(log, "x");
    fax_log_printf(log, "n=%d %s\n", 5, "five");
    clock = 16;
    fax_log_printf(log, "later");
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0], "t38_iaf/8000:\tx");
    EXPECT_EQ(g_lines[1], "t38_iaf/8000:\tn=5 five\n");
    EXPECT_EQ(g_lines[2], "t38_iaf/16:\tlater");
}

TEST_F(FaxLog, UnnamedAndCounterlessLines)
{
    fax_log_printf(log, "plain %d", 1);
    fax_log_name(log, "t4", nullptr);
    fax_log_printf(log, "plain %d", 2);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"plain 1", "t4/0:\tplain 2"}));
}

TEST_F(FaxLog, NameIsCutAtPercentAndAt31Characters)
{
    fax_log_name(log, "ab%sc%d", nullptr);
    fax_log_printf(log, "%s", "ok");
    fax_log_name(log, "0123456789012345678901234567890123456789", nullptr);
    fax_log_printf(log, "y");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], "ab/0:\tok");
    EXPECT_EQ(g_lines[1], "0123456789012345678901234567890/0:\ty");
}

TEST_F(FaxLog, LongFormatGrowsTheBufferAndPrintsComplete)
{
    fax_log_name(log, "t30rx", nullptr);
    std::string format(300, 'f');
    format += "%d";
    fax_log_printf(log, format.c_str(), 42);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "t30rx/0:\t" + std::string(300, 'f') + "42");
    EXPECT_GE(log->buffer_size, static_cast<int>(format.size()));
}

TEST_F(FaxLog, DumpsEightToALine)
{
    const uint8_t octets[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0xAB, 0xFF};
    fax_log_hex(log, octets, 10);
    const uint16_t words[3] = {0x807E, 0x0001, 0xFFFF};
    fax_log_words(log, words, 3);
    const uint8_t bits[2] = {0x7E, 0x81};
    fax_log_bits(log, bits, 2);
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "\t0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07\n",
                           "\t0xab 0xff\n",
                           "\t0x807e 0x0001 0xffff\n",
                           "\t01111110\n",
                           "\t10000001\n",
                       }));
}

TEST(FaxLogMissing, NoFunctionGivesNoLogAndPrintingStillWorks)
{
    EXPECT_EQ(fax_log_new(nullptr), nullptr);
    fax_log_name(nullptr, "x", nullptr);
    testing::internal::CaptureStderr();
    fax_log_printf(nullptr, "to stderr %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 7\n");
    fax_log_free(nullptr);
}

TEST(PointerList, FifoFrontInsertionAndEmptyGet)
{
    lnode* head = reinterpret_cast<lnode*>(0x1);
    linit(&head);
    EXPECT_EQ(head, nullptr);
    int items[4] = {0, 1, 2, 3};
    void* out = &items[3];
    EXPECT_EQ(lget(&head, &out), 0);
    EXPECT_EQ(out, &items[3]);  // untouched
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lputend(&head, &items[i]), 1);
    EXPECT_EQ(lput(&head, &items[3]), 1);
    std::vector<int> order;
    while (lget(&head, &out))
        order.push_back(*static_cast<int*>(out));
    EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(head, nullptr);
}

TEST(PointerList, FreeReleasesNodesNotItems)
{
    lnode* head;
    linit(&head);
    std::vector<int> items(100, 7);
    for (int& i : items)
        lputend(&head, &i);
    lfree(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(items[99], 7);
}

}  // namespace
