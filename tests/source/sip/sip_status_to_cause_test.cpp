// SIP status codes to telephony cause numbers.
#include <gtest/gtest.h>

#include "sip/sip_status_to_cause.h"

namespace {

TEST(SipStatusToCause, EveryListedStatusHasItsCause)
{
    struct Pair {
        int status;
        int cause;
    };
    const Pair pairs[] = {
        {400, 127}, {401, 57}, {402, 21},  {403, 57},  {404, 3},   {405, 127}, {406, 127}, {407, 57},
        {408, 102}, {409, 41}, {410, 1},   {411, 127}, {413, 127}, {414, 127}, {415, 79},  {420, 127},
        {477, 3},   {480, 18}, {481, 127}, {482, 127}, {483, 127}, {484, 28},  {485, 1},   {486, 17},
        {487, 127}, {488, 58}, {500, 41},  {501, 79},  {502, 38},  {503, 63},  {504, 102}, {505, 127},
        {580, 47},  {600, 17}, {603, 21},  {604, 1},   {606, 58},
    };
    // Guards the table itself: a row dropped or added by mistake fails here, so a deliberate
    // change must adjust the count too.
    ASSERT_EQ(std::size(pairs), 37u);
    for (const Pair& pair : pairs)
        EXPECT_EQ(SipStatusToCause(pair.status), pair.cause) << pair.status;
}

TEST(SipStatusToCause, UnlistedStatusesGiveNormalUnspecified)
{
    // Many of these sit right beside listed codes, such as 412 between 411 and 413, or 419 and 421
    // around 420, so a mapping by ranges would fail. 0, -1 and 100000 show that numbers outside
    // the SIP range get 31 as well.
    const int statuses[] = {0,   100, 180, 183, 200, 202, 302, 399, 412, 416, 419, 421, 476, 478, 479, 489,
                            499, 506, 579, 581, 599, 601, 602, 605, 607, 699, 700, -1,  100000};
    for (int status : statuses)
        EXPECT_EQ(SipStatusToCause(status), 31) << status;
}

}  // namespace
