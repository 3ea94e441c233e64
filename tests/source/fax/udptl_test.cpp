// UDPTL: datagram layout with redundancy, length determinants, refused datagrams,
// recovery of lost packets in order, duplicates and the sequence wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fax/udptl.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Quiet(const char*, va_list)
{
    return 0;
}

// One UDPTL end with the datagrams it sent and the IFP packets it delivered.
struct End {
    udptl_state state{};
    std::vector<Bytes> sent;
    std::vector<std::pair<uint16_t, Bytes>> delivered;
    int txResult = 0;

    End() { EXPECT_EQ(udptl_init(&state, 3, this, this, Quiet, Tx, Rx), 1); }
    ~End() { udptl_free(&state); }
    End(const End&) = delete;
    End& operator=(const End&) = delete;

    static int Tx(void* user, const uint8_t* datagram, int length)
    {
        auto* self = static_cast<End*>(user);
        self->sent.emplace_back(datagram, datagram + length);
        return self->txResult;
    }
    static int Rx(void* user, uint16_t seq, const uint8_t* ifp, int length)
    {
        auto* self = static_cast<End*>(user);
        self->delivered.emplace_back(seq, Bytes(ifp, ifp + length));
        return 0;
    }
    int Send(const Bytes& ifp) { return udptl_tx(&state, ifp.data(), static_cast<int>(ifp.size())); }
    int Receive(const Bytes& datagram) { return udptl_rx(&state, datagram.data(), static_cast<int>(datagram.size())); }
    std::vector<uint16_t> DeliveredSeqs() const
    {
        std::vector<uint16_t> seqs;
        for (const auto& d : delivered)
            seqs.push_back(d.first);
        return seqs;
    }
};

// A datagram as a peer writes it: short packets, one-octet determinants.
Bytes Datagram(uint16_t seq, const Bytes& primary, const std::vector<Bytes>& secondaries)
{
    Bytes d{static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
    d.push_back(static_cast<uint8_t>(primary.size()));
    d.insert(d.end(), primary.begin(), primary.end());
    d.push_back(0x00);
    d.push_back(static_cast<uint8_t>(secondaries.size()));
    for (const Bytes& s : secondaries) {
        d.push_back(static_cast<uint8_t>(s.size()));
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

Bytes Packet(uint16_t seq)
{
    return {static_cast<uint8_t>(0xA0 | (seq & 0x0F)), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
}

TEST(Udptl, DatagramsRepeatUpToThreeEarlierPacketsNewestFirst)
{
    End end;
    for (uint16_t i = 0; i < 6; ++i)
        ASSERT_EQ(end.Send(Packet(i)), 1);
    ASSERT_EQ(end.sent.size(), 6u);
    EXPECT_EQ(end.sent[0], Datagram(0, Packet(0), {}));
    EXPECT_EQ(end.sent[1], Datagram(1, Packet(1), {Packet(0)}));
    EXPECT_EQ(end.sent[2], Datagram(2, Packet(2), {Packet(1), Packet(0)}));
    EXPECT_EQ(end.sent[3], Datagram(3, Packet(3), {Packet(2), Packet(1), Packet(0)}));
    EXPECT_EQ(end.sent[5], Datagram(5, Packet(5), {Packet(4), Packet(3), Packet(2)}));
}

TEST(Udptl, LengthDeterminants)
{
    struct Case {
        int n;
        Bytes encoded;  // empty: refused
    };
    const Case cases[] = {{0, {0x00}}, {1, {0x01}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {300, {0x81, 0x2C}},
                          {16383, {0xBF, 0xFF}}, {16384, {}}, {-1, {}}};
    for (const Case& c : cases) {
        uint8_t buf[4] = {};
        int pos = 1;
        int ok = udptl_put_length(buf, &pos, sizeof buf, c.n);
        EXPECT_EQ(ok, c.encoded.empty() ? 0 : 1) << c.n;
        if (!ok) {
            EXPECT_EQ(pos, 1) << c.n;
            continue;
        }
        EXPECT_EQ(Bytes(buf + 1, buf + pos), c.encoded) << c.n;
        int read = 1;
        EXPECT_EQ(udptl_get_length(buf, &read, pos), c.n) << c.n;
        EXPECT_EQ(read, pos) << c.n;
        // One octet short of the determinant: refused without reading it.
        read = 1;
        EXPECT_EQ(udptl_get_length(buf, &read, pos - 1), -1) << c.n;
    }
    uint8_t tight[1];
    int pos = 0;
    EXPECT_EQ(udptl_put_length(tight, &pos, 1, 128), 0);
    EXPECT_EQ(udptl_put_length(tight, &pos, 0, 5), 0);
}

TEST(Udptl, PacketSizesAtTheDeterminantBoundaries)
{
    End end;
    struct Case {
        int size;
        Bytes head;  // determinant octets after the sequence number; empty: refused
    };
    const Case cases[] = {{127, {0x7F}}, {128, {0x80, 0x80}}, {16383, {0xBF, 0xFF}}, {16384, {}}, {0, {}}};
    uint16_t seq = 0;
    for (const Case& c : cases) {
        end.sent.clear();
        Bytes packet(static_cast<size_t>(c.size), 0x5A);
        int ok = end.Send(packet);
        EXPECT_EQ(ok, c.head.empty() ? 0 : 1) << c.size;
        if (!ok) {
            EXPECT_TRUE(end.sent.empty());
            EXPECT_EQ(end.state.tx_seq, seq) << "a refused packet keeps its number";
            continue;
        }
        ASSERT_EQ(end.sent.size(), 1u);
        const Bytes& d = end.sent[0];
        EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 2 + static_cast<long>(c.head.size())), c.head) << c.size;
        EXPECT_EQ(end.state.tx_seq, ++seq);
        // And it comes back whole.
        End peer;
        ASSERT_EQ(peer.Receive(d), 1);
        ASSERT_FALSE(peer.delivered.empty());
        EXPECT_EQ(peer.delivered.back().second, packet);
    }
}

TEST(Udptl, MalformedDatagramsAreRefusedAndDeliverNothing)
{
    struct Case {
        const char* name;
        Bytes datagram;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one octet", {0x00}},
        {"sequence only", {0x00, 0x05}},
        {"primary past the end", {0x00, 0x05, 0x05, 0x01, 0x02}},
        {"primary leaves no room for recovery and count", {0x00, 0x05, 0x01, 0xAA, 0x00}},
        {"two-octet determinant cut", {0x00, 0x05, 0x80}},
        {"two-octet determinant past the end", {0x00, 0x05, 0x80, 0x10, 0x00, 0x00}},
        {"forward error correction", {0x00, 0x05, 0x01, 0xAA, 0x80, 0x00}},
        {"count determinant cut", {0x00, 0x05, 0x01, 0xAA, 0x00, 0x81}},
        {"secondary past the end", {0x00, 0x05, 0x01, 0xAA, 0x00, 0x02, 0x01, 0xBB, 0x03, 0xCC}},
        {"secondary determinant missing", {0x00, 0x05, 0x01, 0xAA, 0x00, 0x02, 0x01, 0xBB}},
        {"huge secondary", {0x00, 0x05, 0x01, 0xAA, 0x00, 0x01, 0xBF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        End end;
        EXPECT_EQ(end.Receive(c.datagram), 0) << c.name;
        EXPECT_TRUE(end.delivered.empty()) << c.name;
        EXPECT_EQ(end.state.rx_started, 0) << c.name;
    }
}

TEST(Udptl, RecoveryFromRedundancy)
{
    struct Case {
        const char* name;
        int before;  // a datagram accepted first (-1: none), setting the expected number
        uint16_t seq;
        int copies;  // secondary packets in the datagram
        std::vector<uint16_t> delivered;
        uint16_t expected;
    };
    const std::vector<Case> cases = {
        {"three lost, all recovered oldest first", 4, 8, 3, {5, 6, 7, 8}, 9},
        {"older copies than expected are skipped", 4, 7, 3, {5, 6, 7}, 8},
        {"next in order", 4, 5, 3, {5}, 6},
        {"repeat of the last delivers nothing", 8, 8, 3, {}, 9},
        {"late datagram keeps the expected number", 19, 8, 3, {}, 20},
        {"first datagram numbered 0", -1, 0, 0, {0}, 1},
        {"first datagram's copies stop at 0", -1, 2, 3, {0, 1, 2}, 3},
        {"copies across the wrap", 65534, 1, 3, {65535, 0, 1}, 2},
        {"0 follows 65535", 65535, 0, 3, {0}, 1},
        {"far ahead after the wrap", 65530, 2, 3, {65535, 0, 1, 2}, 3},
    };
    for (const Case& c : cases) {
        End end;
        if (c.before >= 0) {
            ASSERT_EQ(end.Receive(Datagram(static_cast<uint16_t>(c.before), Packet(static_cast<uint16_t>(c.before)), {})), 1);
            end.delivered.clear();
        }
        std::vector<Bytes> copies;
        for (int i = 1; i <= c.copies; ++i)
            copies.push_back(Packet(static_cast<uint16_t>(c.seq - i)));
        EXPECT_EQ(end.Receive(Datagram(c.seq, Packet(c.seq), copies)), 1) << c.name;
        EXPECT_EQ(end.DeliveredSeqs(), c.delivered) << c.name;
        for (const auto& [seq, packet] : end.delivered)
            EXPECT_EQ(packet, Packet(seq)) << c.name << " " << seq;
        EXPECT_EQ(end.state.rx_expected, c.expected) << c.name;
    }
}

TEST(Udptl, MoreThanFifteenCopiesAreReadAsFifteen)
{
    End end;
    ASSERT_EQ(end.Receive(Datagram(99, Packet(99), {})), 1);
    end.delivered.clear();
    std::vector<Bytes> copies;
    for (int i = 1; i <= 15; ++i)
        copies.push_back(Packet(static_cast<uint16_t>(120 - i)));
    Bytes d = Datagram(120, Packet(120), copies);
    d[2 + 1 + 3 + 1] = 20;  // announce 20
    d.push_back(0xFF);      // and leave something that is not a packet
    EXPECT_EQ(end.Receive(d), 1);
    std::vector<uint16_t> expected;
    for (uint16_t s = 105; s <= 120; ++s)
        expected.push_back(s);
    EXPECT_EQ(end.DeliveredSeqs(), expected);
}

TEST(Udptl, EmptyOpenTypeIsAnEmptyPacket)
{
    End end;
    EXPECT_EQ(end.Receive({0x00, 0x00, 0x00, 0x00, 0x00}), 1);
    ASSERT_EQ(end.delivered.size(), 1u);
    EXPECT_TRUE(end.delivered[0].second.empty());
}

TEST(Udptl, FailingSendStillAdvancesTheSequence)
{
    End end;
    end.txResult = -1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(end.Send(Packet(7)), 0);
    EXPECT_EQ(end.state.tx_seq, 3);
    ASSERT_EQ(end.sent.size(), 3u);
    EXPECT_EQ(end.sent[2][0], 0x00);
    EXPECT_EQ(end.sent[2][1], 0x02);
}

// Every packet sent arrives once and in order through loss and repetition,
// as long as no more than three datagrams in a row are lost.
TEST(Udptl, LossAndDuplicatesEndToEnd)
{
    struct Case {
        const char* name;
        uint16_t firstSeq;
        int packets;
        std::vector<int> lost;        // indices of datagrams that never arrive
        std::vector<int> duplicated;  // indices that arrive twice (again after the next one)
    };
    const std::vector<Case> cases = {
        {"no loss", 0, 20, {}, {}},
        {"single losses", 0, 20, {1, 5, 9}, {}},
        {"three in a row", 0, 20, {4, 5, 6}, {}},
        {"three in a row twice", 0, 30, {3, 4, 5, 10, 11, 12}, {}},
        {"duplicates", 0, 20, {}, {2, 3, 7}},
        {"loss over the wrap", 65530, 15, {4, 5, 6}, {}},
        {"duplicates over the wrap", 65533, 8, {}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        End sender;
        End receiver;
        sender.state.tx_seq = c.firstSeq;
        if (c.firstSeq != 0) {
            // The receiver has followed the stream so far.
            ASSERT_EQ(receiver.Receive(Datagram(static_cast<uint16_t>(c.firstSeq - 1), Packet(0), {})), 1);
            receiver.delivered.clear();
        }
        std::vector<uint16_t> expected;
        for (int i = 0; i < c.packets; ++i) {
            auto seq = static_cast<uint16_t>(c.firstSeq + i);
            expected.push_back(seq);
            ASSERT_EQ(sender.Send(Packet(seq)), 1);
        }
        auto has = [](const std::vector<int>& v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); };
        for (int i = 0; i < c.packets; ++i) {
            if (!has(c.lost, i)) {
                EXPECT_EQ(receiver.Receive(sender.sent[static_cast<size_t>(i)]), 1);
            }
            if (i > 0 && has(c.duplicated, i - 1)) {
                EXPECT_EQ(receiver.Receive(sender.sent[static_cast<size_t>(i - 1)]), 1);
            }
        }
        EXPECT_EQ(receiver.DeliveredSeqs(), expected) << c.name;
        for (const auto& [seq, packet] : receiver.delivered)
            EXPECT_EQ(packet, Packet(seq)) << c.name;
    }
}

}  // namespace
