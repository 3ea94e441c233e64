// The ports tests hand out must read as what the test sends in a capture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "required_programs.h"
#include "run_shell.h"
#include "test_ports.h"

// tshark lists each protocol it decodes by port as "udp.port<TAB>27950<TAB>quake3".
TEST(TestPorts, NoPortOfTheRangeIsOneTsharkDecodesAsAnotherProtocol)
{
    REQUIRE_PROGRAMS("tshark");
    std::istringstream decodes(RunShell("tshark -G decodes 2>/dev/null"));
    std::string line;
    int listed = 0;
    while (std::getline(decodes, line)) {
        std::istringstream fields(line);
        std::string kind, port, protocol;
        if (!std::getline(fields, kind, '\t') || !std::getline(fields, port, '\t') || !std::getline(fields, protocol))
            continue;
        // tshark lists other decode tables in the same format, keyed by things other than ports,
        // so just these two kinds are kept.
        if (kind != "udp.port" && kind != "tcp.port")
            continue;
        ++listed;
        const int number = std::stoi(port);
        // The range is half open: kFirstTestPort is checked and kLastTestPort is not.
        if (number >= kFirstTestPort && number < kLastTestPort)
            EXPECT_TRUE(TsharkDecodesPortOtherwise(number)) << line;
    }
    // RunShell gives empty text when tshark fails, and the loop above would then pass without
    // having compared anything.
    ASSERT_GT(listed, 100) << "tshark listed no ports";
    // The opposite direction: a check that answered true for every port would satisfy the loop, so
    // two usable ports must come back false.
    EXPECT_FALSE(TsharkDecodesPortOtherwise(kFirstTestPort + 1));
    EXPECT_FALSE(TsharkDecodesPortOtherwise(30201));
}

TEST(TestPorts, PortsAndBlocksHandedOutAvoidThem)
{
    for (int i = 0; i < 200; ++i) {
        const int port = FreeUdpPort();
        EXPECT_FALSE(TsharkDecodesPortOtherwise(port)) << port;
    }
    for (int i = 0; i < 20; ++i) {
        // A block can begin on a usable port and still run across a decoded one, so all 32 ports
        // from first to first + 31 are checked.
        const int first = FreeUdpPortBlock(32);
        for (int port = first; port < first + 32; ++port)
            EXPECT_FALSE(TsharkDecodesPortOtherwise(port)) << port;
    }
}
