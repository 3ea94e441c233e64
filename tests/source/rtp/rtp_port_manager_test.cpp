// The RTP port pool: lowest-first allocation, release by either port of a pair, re-basing, exhaustion.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "rtp/rtp_port_manager.h"
#include "test_ports.h"

namespace {

using VlmAudio::RtpPortManager;

// The slot book-keeping alone, whatever else on the machine holds ports.
bool AnyPairFree(uint16_t)
{
    return true;
}

// After the release the search starts again from the bottom: 33000 comes back first, then 33002 is
// passed over as taken and 33004 follows.
TEST(RtpPortManagerTest, AllocatesLowestFreeEvenPortFirst)
{
    RtpPortManager pool(33000, 128, AnyPairFree);
    EXPECT_EQ(pool.Allocate(), 33000);
    EXPECT_EQ(pool.Allocate(), 33002);
    pool.Release(33000);
    EXPECT_EQ(pool.Allocate(), 33000);
    EXPECT_EQ(pool.Allocate(), 33004);
}

// A slot is two ports, so 128 slots end at 33000 + 2 x 127 = 33254. Zero means no port, and asking
// again while the pool is full changes nothing.
TEST(RtpPortManagerTest, ExhaustedPoolRefusesWithZero)
{
    RtpPortManager pool(33000, 128, AnyPairFree);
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
    // A port maps to slot (port - base) / 2, so 33001 belongs to slot 0 just as 33000 does. The
    // pool ends before 33000 + 2 x 128 = 33256, and a port outside it must not free anything.
    const Case cases[] = {
        {"the even port itself", 33000, true},
        {"its RTCP port frees the pair", 33001, true},
        {"below the pool", 32998, false},
        {"just past the pool", 33256, false},
        {"another slot", 33002, false},
    };
    for (const Case& c : cases) {
        RtpPortManager pool(33000, 128, AnyPairFree);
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
    // Taken state follows the port number, not the slot index: with the base moved to 32998, port
    // 33000 goes from slot 0 to slot 1 and stays taken, while the new slot 0 is free. From 33001
    // the RTP ports are odd, so none matches an earlier one.
    const Case cases[] = {
        {"a range sharing no port starts all free", 34000, 128, {}, 34000},
        {"a longer range keeps 33000 taken", 33000, 256, {33000}, 33002},
        {"a shifted range keeps the shared port's state", 32998, 10, {33000}, 32998},
        {"an odd shift shares no port", 33001, 128, {}, 33001},
        {"the same base and count change nothing", 33000, 128, {33000}, 33002},
    };
    for (const Case& c : cases) {
        RtpPortManager pool(33000, 128, AnyPairFree);
        ASSERT_EQ(pool.Allocate(), 33000);
        pool.SetBase(c.base, c.count);
        EXPECT_EQ(pool.GetBase(), c.base) << c.name;
        EXPECT_EQ(pool.GetCount(), c.count) << c.name;
        // The listed ports must still be taken; the allocation after this loop shows which port is
        // the lowest free one.
        for (uint16_t port : c.taken)
            EXPECT_TRUE(pool.IsTaken(port)) << c.name << " " << port;
        EXPECT_EQ(pool.Allocate(), c.nextAllocation) << c.name;
    }
}

TEST(RtpPortManagerTest, LongerRangeReachesItsLastPort)
{
    RtpPortManager pool(33000, 128, AnyPairFree);
    ASSERT_EQ(pool.Allocate(), 33000);
    pool.SetBase(33000, 256);
    uint16_t last = 0;
    // One of the 256 slots is already taken, so 255 calls use up the rest and end at 33000 + 2 x
    // 255 = 33510.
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
    // The second range is refused whole, since 65500 + 100 = 65600 does not fit in 16 bits,
    // although its first ports would be valid.
    const Case cases[] = {
        {"no slots", 33000, 0},
        {"base plus count past 65535", 65500, 100},
    };
    for (const Case& c : cases) {
        RtpPortManager pool(c.base, c.count, AnyPairFree);
        EXPECT_EQ(pool.Allocate(), 0) << c.name;
        pool.Release(c.base);  // harmless
    }
}

TEST(RtpPortManagerTest, NeverHandsOutAPortWhoseRtcpPortWouldWrap)
{
    // base + count fits, but base + 2 x (count - 1) does not.
    RtpPortManager pool(65000, 500, AnyPairFree);
    std::vector<uint16_t> ports;
    // Zero ends the loop, so the pool has to stop by itself at the top of the port range.
    for (uint16_t port = pool.Allocate(); port != 0; port = pool.Allocate())
        ports.push_back(port);
    // front() and back() on an empty vector are undefined, so the test must stop here if nothing
    // was handed out.
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front(), 65000);
    // The RTCP port of 65534 is 65535, the last there is. That leaves (65534 - 65000) / 2 + 1 =
    // 268 of the 500 slots usable.
    EXPECT_EQ(ports.back(), 65534);
    EXPECT_EQ(ports.size(), 268u);
}

// A UDP socket of another program on one port, on every address or on loopback.
class HeldPort {
public:
    // A failed bind is only recorded, as ASSERT cannot be used in a constructor; callers check
    // Bound() before relying on the port being held.
    HeldPort(uint16_t port, bool loopbackOnly)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        local.sin_port = htons(port);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    // Closing the socket is what gives the port back, so a holder's lifetime is the time its port
    // is occupied.
    ~HeldPort() { ::close(m_fd); }
    bool Bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

TEST(RtpPortManagerTest, SkipsPairsThatAnotherSocketHolds)
{
    struct Case {
        const char* name;
        std::vector<int> held;  // offsets from the base held by another socket
        bool loopbackOnly;
        std::vector<int> handedOut;  // offsets, in order, until the pool of four slots is empty
    };
    // Either port of a pair blocks the whole pair: offsets 1, 4 and 7 rule out pairs 0, 4 and 6
    // and leave only 2. A holder on loopback alone counts as well, because the port is then not
    // free on every address.
    const Case cases[] = {
        {"nothing held", {}, false, {0, 2, 4, 6}},
        {"an RTP port held", {0}, false, {2, 4, 6}},
        {"an RTCP port held", {1}, false, {2, 4, 6}},
        {"held on loopback only", {2}, true, {0, 4, 6}},
        {"every other pair held", {1, 4, 7}, false, {2}},
        {"all held", {0, 3, 5, 6}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four slots of two ports need eight in a row, looked up afresh for each row.
        const int base = FreeUdpPortBlock(8);
        // Holders own a descriptor and would close it twice if copied, so the vector keeps
        // pointers to them.
        std::vector<std::unique_ptr<HeldPort>> held;
        for (int offset : c.held) {
            held.push_back(std::make_unique<HeldPort>(static_cast<uint16_t>(base + offset), c.loopbackOnly));
            ASSERT_TRUE(held.back()->Bound());
        }
        // With no third argument the pool uses its own check for occupied ports.
        RtpPortManager pool(static_cast<uint16_t>(base), 4);
        std::vector<int> handedOut;
        for (uint16_t port = pool.Allocate(); port != 0; port = pool.Allocate())
            handedOut.push_back(port - base);
        EXPECT_EQ(handedOut, c.handedOut);
        // A pair let go by the other program is handed out next time.
        held.clear();
        // The loop above took every pair it could get, so a port handed out now must be one
        // skipped earlier: skipping must not mark a slot as taken. With nothing held the pool is
        // simply exhausted, hence the condition.
        if (!c.held.empty())
            EXPECT_NE(pool.Allocate(), 0);
    }
}

}  // namespace
