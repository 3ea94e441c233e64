// UDPTL on a real socket, checked by tshark's T.38 dissector: sequence numbers
// over the wrap, redundancy, IFP contents and the length-determinant boundaries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <sstream>
#include <string>
#include <vector>

#include "fax/t38_ifp.h"
#include "fax/udptl.h"
#include "required_programs.h"
#include "test_ports.h"
#include "tshark_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Quiet(const char*, va_list)
{
    return 0;
}

int BoundSocket(int port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The sending side: IFP packets into UDPTL datagrams onto a connected socket.
struct Sender {
    int fd = -1;
    udptl_state udptl{};
    t38_ifp_state ifp{};

    static int SendDatagram(void* user, const uint8_t* datagram, int length)
    {
        auto* self = static_cast<Sender*>(user);
        return ::send(self->fd, datagram, static_cast<size_t>(length), 0) == length ? 0 : -1;
    }
    static int SendIfp(void* user, const uint8_t* octets, int length)
    {
        return udptl_tx(&static_cast<Sender*>(user)->udptl, octets, length) == 1 ? 0 : -1;
    }
};

struct Received {
    std::vector<std::string> events;

    static int Data(void* user, uint16_t seq, int dataType, int fieldType, const uint8_t*, int length)
    {
        static_cast<Received*>(user)->events.push_back(std::to_string(seq) + " data " + std::to_string(dataType) + "/" +
                                                       std::to_string(fieldType) + "/" + std::to_string(length));
        return 0;
    }
    static int Indicator(void* user, uint16_t seq, int indicator)
    {
        static_cast<Received*>(user)->events.push_back(std::to_string(seq) + " ind " + std::to_string(indicator));
        return 0;
    }
    static int ToIfp(void* user, uint16_t seq, const uint8_t* octets, int length)
    {
        return t38_ifp_rx(static_cast<t38_ifp_state*>(user), seq, octets, length);
    }
};

// An image-data packet whose whole IFP is `size` octets: 5 octets of header.
Bytes ImageIfp(int size)
{
    Bytes ifp{0xD0, 0x01, 0xE0, static_cast<uint8_t>((size - 6) >> 8), static_cast<uint8_t>((size - 6) & 0xFF)};
    ifp.resize(static_cast<size_t>(size), 0x33);
    return ifp;
}

TEST(UdptlTshark, DatagramsDecodeAsT38WithSequenceAndRedundancy)
{
    REQUIRE_PROGRAMS("tshark");
    int fromPort = FreeUdpPort();
    int toPort = FreeUdpPort();
    int rxFd = BoundSocket(toPort);
    Sender sender;
    sender.fd = BoundSocket(fromPort);
    ASSERT_GE(rxFd, 0);
    ASSERT_GE(sender.fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(toPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sender.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    TempDir dir;
    TsharkCapture capture(dir.File("udptl.pcap"));
    ASSERT_TRUE(capture.Start("udp and dst port " + std::to_string(toPort)));

    ASSERT_EQ(udptl_init(&sender.udptl, 3, &sender, nullptr, Quiet, Sender::SendDatagram, nullptr), 1);
    t38_ifp_init(&sender.ifp, Quiet, 1);
    t38_ifp_set_tx_user(&sender.ifp, &sender);
    t38_ifp_set_tx(&sender.ifp, Sender::SendIfp);
    sender.udptl.tx_seq = 65533;  // so that the stream wraps

    const uint8_t frame[] = {0xFF, 0xC8, 0x80, 0x00, 0x52};
    EXPECT_EQ(t38_ifp_tx_indicator(&sender.ifp, T38_IFP_IND_CED), 0);                              // 65533
    EXPECT_EQ(t38_ifp_tx_indicator(&sender.ifp, T38_IFP_IND_V21_PREAMBLE), 0);                     // 65534
    EXPECT_EQ(t38_ifp_tx_data(&sender.ifp, T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_DATA, frame, 5), 0);  // 65535
    EXPECT_EQ(t38_ifp_tx_data(&sender.ifp, T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END, nullptr, 0), 0);  // 0
    for (int size : {127, 128, 300}) {  // 1, 2, 3: one- and two-octet determinants
        Bytes ifp = ImageIfp(size);
        EXPECT_EQ(udptl_tx(&sender.udptl, ifp.data(), size), 1) << size;
    }
    EXPECT_EQ(t38_ifp_tx_indicator(&sender.ifp, T38_IFP_IND_NO_SIGNAL), 0);  // 4
    // 5: the longest packet a two-octet determinant carries; one more is refused.
    Bytes longest = ImageIfp(UDPTL_MAX_LENGTH);
    EXPECT_EQ(udptl_tx(&sender.udptl, longest.data(), UDPTL_MAX_LENGTH), 1);
    Bytes tooLong = ImageIfp(UDPTL_MAX_LENGTH + 1);
    EXPECT_EQ(udptl_tx(&sender.udptl, tooLong.data(), UDPTL_MAX_LENGTH + 1), 0);

    // Our own receiver reads the same datagrams from the socket.
    t38_ifp_state rxIfp;
    Received received;
    t38_ifp_init(&rxIfp, Quiet, 1);
    t38_ifp_set_handlers(&rxIfp, Received::Data, Received::Indicator, nullptr);
    t38_ifp_set_rx_user(&rxIfp, &received);
    udptl_state rxUdptl;
    ASSERT_EQ(udptl_init(&rxUdptl, 3, nullptr, &rxIfp, Quiet, nullptr, Received::ToIfp), 1);
    std::vector<uint8_t> buffer(65536);
    for (int n = 0; n < 9; ++n) {
        pollfd p{rxFd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        ssize_t got = ::recv(rxFd, buffer.data(), buffer.size(), 0);
        ASSERT_GT(got, 0);
        EXPECT_EQ(udptl_rx(&rxUdptl, buffer.data(), static_cast<int>(got)), 1);
    }
    pollfd more{rxFd, POLLIN, 0};
    EXPECT_EQ(::poll(&more, 1, 0), 0) << "a refused packet sends nothing";
    capture.Stop();

    EXPECT_EQ(received.events, (std::vector<std::string>{"65533 ind 2", "65534 ind 3", "65535 data 0/0/5",
                                                         "0 data 0/4/0", "1 data 8/6/122", "2 data 8/6/123",
                                                         "3 data 8/6/295", "4 ind 0",
                                                         "5 data 8/6/" + std::to_string(UDPTL_MAX_LENGTH - 5)}));

    std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(toPort) + ",t38", "-o", "t38.use_pre_corrigendum_asn1_specification:TRUE",
         "-T", "fields", "-E", "separator=|", "-e", "t38.seq_number", "-e", "t38.secondary_ifp_packets", "-e",
         "t38.t30_indicator", "-e", "t38.t30_data", "-e", "t38.field_type", "-e", "_ws.malformed"});
    std::ostringstream all;
    for (const std::string& l : lines)
        all << l << "\n";
    // Per datagram: sequence number | secondary count | indicators | data types | field types | malformed,
    // each field listing the primary packet first, then the secondary ones newest first.
    std::vector<std::string> expected = {
        "65533|0|2|||",
        "65534|1|3,2|||",
        "65535|2|3,2|0|0|",
        "0|3|3,2|0,0|4,0|",
        "1|3|3|8,0,0|6,4,0|",
        "2|3||8,8,0,0|6,6,4,0|",
        "3|3||8,8,8,0|6,6,6,4|",
        "4|3|0|8,8,8|6,6,6|",
        "5|3|0|8,8,8|6,6,6|",
    };
    EXPECT_EQ(lines, expected) << all.str();
    ::close(rxFd);
    ::close(sender.fd);
    udptl_free(&sender.udptl);
    udptl_free(&rxUdptl);
    t38_ifp_free(&sender.ifp);
    t38_ifp_free(&rxIfp);
}

}  // namespace
