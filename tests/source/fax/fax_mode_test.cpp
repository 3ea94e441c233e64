// Fax modem modes: names, rates, training times and the long/short training conversions.
#include <gtest/gtest.h>

#include <string>

#include "fax/fax_mode.h"

namespace {

TEST(FaxMode, TableOfModes)
{
    struct Case {
        int mode;
        const char* name;
        int rate;
        int training;
        int toShort;
        int toLong;
    };
    const Case cases[] = {
        {0, "V.21", 300, 0, 0, 0},
        {1, "V.27ter/2400bps", 2400, 1158, 1, 1},
        {2, "V.27ter/4800bps", 4800, 923, 2, 2},
        {3, "V.29/4800bps", 4800, 253, 3, 3},
        {4, "V.29/7200bps", 7200, 253, 4, 4},
        {5, "V.29/9600bps", 9600, 253, 5, 5},
        {6, "V.17/7200bps/long", 7200, 1393, 7, 6},
        {7, "V.17/7200bps/short", 7200, 142, 7, 6},
        {8, "V.17/9600bps/long", 9600, 1393, 9, 8},
        {9, "V.17/9600bps/short", 9600, 142, 9, 8},
        {10, "V.17/12000bps/long", 12000, 1393, 11, 10},
        {11, "V.17/12000bps/short", 12000, 142, 11, 10},
        {12, "V.17/14400bps/long", 14400, 1393, 13, 12},
        {13, "V.17/14400bps/short", 14400, 142, 13, 12},
        {14, "NIL!!!", 0, 0, 14, 14},
        {15, "NIL!!!", 0, 0, 14, 14},
        {20, "NIL!!!", 0, 0, 14, 14},
        {-1, "NIL!!!", 0, 0, 14, 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(fax_mode_name(c.mode)), c.name) << c.mode;
        EXPECT_EQ(fax_mode_valid(c.mode) != 0, c.mode >= 0 && c.mode <= 13) << c.mode;
        EXPECT_EQ(fax_mode_bit_rate(c.mode), c.rate) << c.mode;
        EXPECT_EQ(fax_mode_training_ms(c.mode), c.training) << c.mode;
        EXPECT_EQ(fax_mode_long_to_short(c.mode), c.toShort) << c.mode;
        EXPECT_EQ(fax_mode_short_to_long(c.mode), c.toLong) << c.mode;
    }
}

}  // namespace
