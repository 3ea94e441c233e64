// The RTP port pool: lowest-first allocation, release by either port of a pair, re-basing, exhaustion.
#include <gtest/gtest.h>

#include <vector>

#include "rtp/rtp_port_manager.h"

namespace {

using VlmAudio::RtpPortManager;

TEST(RtpPortManagerTest, AllocatesLowestFreeEvenPortFirst)
{
    RtpPortManager pool(33000, 128);
    EXPECT_EQ(pool.Allocate(), 33000);
    EXPECT_EQ(pool.Allocate(), 33002);
    pool.Release(33000);
    EXPECT_EQ(pool.Allocate(), 33000);
    EXPECT_EQ(pool.Allocate(), 33004);
}

TEST(RtpPortManagerTest, ExhaustedPoolRefusesWithZero)
{
    RtpPortManager pool(33000, 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(pool.Allocate(), 33000 + 2 * i) << i;
    EXPECT_EQ(pool.Allocate(), 0);
    EXPECT_EQ(pool.Allocate(), 0);
    pool.Release(33254);
    EXPECT_EQ(pool.Allocate(), 33254);
}

TEST(RtpPortManagerTest, ReleaseTable)
{
    struct Case {
        const char* name;
        uint16_t released;
        bool freesFirst;
    };
    const Case cases[] = {
        {"the even port itself", 33000, true},
        {"its RTCP port frees the pair", 33001, true},
        {"below the pool", 32998, false},
        {"just past the pool", 33256, false},
        {"another slot", 33002, false},
    };
    for (const Case& c : cases) {
        RtpPortManager pool(33000, 128);
        ASSERT_EQ(pool.Allocate(), 33000);
        pool.Release(c.released);
        EXPECT_EQ(!pool.IsTaken(33000), c.freesFirst) << c.name;
    }
}

TEST(RtpPortManagerTest, RebaseTable)
{
    struct Case {
        const char* name;
        uint16_t base;
        uint16_t count;
        std::vector<uint16_t> taken;  // after the re-base
        uint16_t nextAllocation;
    };
    const Case cases[] = {
        {"a range sharing no port starts all free", 34000, 128, {}, 34000},
        {"a longer range keeps 33000 taken", 33000, 256, {33000}, 33002},
        {"a shifted range keeps the shared port's state", 32998, 10, {33000}, 32998},
        {"an odd shift shares no port", 33001, 128, {}, 33001},
        {"the same base and count change nothing", 33000, 128, {33000}, 33002},
    };
    for (const Case& c : cases) {
        RtpPortManager pool(33000, 128);
        ASSERT_EQ(pool.Allocate(), 33000);
        pool.SetBase(c.base, c.count);
        EXPECT_EQ(pool.GetBase(), c.base) << c.name;
        EXPECT_EQ(pool.GetCount(), c.count) << c.name;
        for (uint16_t port : c.taken)
            EXPECT_TRUE(pool.IsTaken(port)) << c.name << " " << port;
        EXPECT_EQ(pool.Allocate(), c.nextAllocation) << c.name;
    }
}

TEST(RtpPortManagerTest, LongerRangeReachesItsLastPort)
{
    RtpPortManager pool(33000, 128);
    ASSERT_EQ(pool.Allocate(), 33000);
    pool.SetBase(33000, 256);
    uint16_t last = 0;
    for (int i = 0; i < 255; ++i)
        last = pool.Allocate();
    EXPECT_EQ(last, 33510);
    EXPECT_EQ(pool.Allocate(), 0);
}

TEST(RtpPortManagerTest, PoolsThatCannotHandOutPortsRefuse)
{
    struct Case {
        const char* name;
        uint16_t base;
        uint16_t count;
    };
    const Case cases[] = {
        {"no slots", 33000, 0},
        {"base plus count past 65535", 65500, 100},
    };
    for (const Case& c : cases) {
        RtpPortManager pool(c.base, c.count);
        EXPECT_EQ(pool.Allocate(), 0) << c.name;
        pool.Release(c.base);  // harmless
    }
}

TEST(RtpPortManagerTest, NeverHandsOutAPortWhoseRtcpPortWouldWrap)
{
    // base + count fits, but base + 2 x (count - 1) does not.
    RtpPortManager pool(65000, 500);
    std::vector<uint16_t> ports;
    for (uint16_t port = pool.Allocate(); port != 0; port = pool.Allocate())
        ports.push_back(port);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front(), 65000);
    EXPECT_EQ(ports.back(), 65534);
    EXPECT_EQ(ports.size(), 268u);
}

}  // namespace
