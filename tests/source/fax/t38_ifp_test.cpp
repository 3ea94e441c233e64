// T.38 IFP packets: the octets sent for indicators and data, and decoding with
// its sequence handling, gaps and malformed packets.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "fax/t38_ifp.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> g_log;

int Collect(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_log.emplace_back(text);
    return 0;
}

// What the handlers saw, one text per call.
struct Ifp {
    t38_ifp_state state{};
    std::vector<Bytes> sent;
    std::vector<std::string> events;
    int indicatorResult = 0;

    explicit Ifp(int version0 = 1)
    {
        g_log.clear();
        EXPECT_EQ(t38_ifp_init(&state, Collect, version0), 0);
        t38_ifp_set_handlers(&state, Data, Indicator, Missing);
        t38_ifp_set_rx_user(&state, this);
        t38_ifp_set_tx_user(&state, this);
        t38_ifp_set_tx(&state, Tx);
    }
    ~Ifp() { t38_ifp_free(&state); }
    Ifp(const Ifp&) = delete;
    Ifp& operator=(const Ifp&) = delete;

    static int Tx(void* user, const uint8_t* octets, int length)
    {
        static_cast<Ifp*>(user)->sent.emplace_back(octets, octets + length);
        return 0;
    }
    static int Data(void* user, uint16_t seq, int data_type, int field_type, const uint8_t* field, int length)
    {
        std::string text = "data " + std::to_string(seq) + " " + std::to_string(data_type) + " " +
                           std::to_string(field_type) + " " + std::to_string(length);
        if (field)
            for (int i = 0; i < length; ++i)
                text += " " + std::to_string(field[i]);
        static_cast<Ifp*>(user)->events.push_back(text);
        return 0;
    }
    static int Indicator(void* user, uint16_t seq, int indicator)
    {
        auto* self = static_cast<Ifp*>(user);
        self->events.push_back("ind " + std::to_string(seq) + " " + std::to_string(indicator));
        return self->indicatorResult;
    }
    static int Missing(void* user, uint16_t seq)
    {
        static_cast<Ifp*>(user)->events.push_back("missing " + std::to_string(seq));
        return 0;
    }
    int Rx(uint16_t seq, const Bytes& packet)
    {
        return t38_ifp_rx(&state, seq, packet.data(), static_cast<int>(packet.size()));
    }
};

TEST(T38Ifp, IndicatorsAreSentAsTheirOctets)
{
    struct Case {
        int indicator;
        Bytes octets;  // empty: refused
    };
    const Case cases[] = {{0, {0x00}},        {1, {0x02}},        {2, {0x04}},  {3, {0x06}},
                          {15, {0x1E}},       {16, {0x20, 0x00}}, {17, {0x20, 0x40}},
                          {22, {0x21, 0x80}}, {23, {}},           {-1, {}}};
    for (const Case& c : cases) {
        Ifp ifp;
        int result = t38_ifp_tx_indicator(&ifp.state, c.indicator);
        if (c.octets.empty()) {
            EXPECT_EQ(result, -1) << c.indicator;
            EXPECT_TRUE(ifp.sent.empty()) << c.indicator;
            continue;
        }
        EXPECT_EQ(result, 0);
        ASSERT_EQ(ifp.sent.size(), 1u) << c.indicator;
        EXPECT_EQ(ifp.sent[0], c.octets) << c.indicator;
        // Decoded back to the same indicator.
        EXPECT_EQ(ifp.Rx(9, ifp.sent[0]), 0);
        EXPECT_EQ(ifp.events, (std::vector<std::string>{"ind 9 " + std::to_string(c.indicator)}));
    }
}

TEST(T38Ifp, DataPacketsAreSentAsTheirOctets)
{
    struct Case {
        const char* name;
        int version0;
        int dataType;
        int fieldType;
        Bytes field;
        Bytes head;  // octets before the field data; empty: refused
    };
    const std::vector<Case> cases = {
        {"V.21 HDLC data", 1, 0, 0, {1, 2, 3, 4, 5}, {0xC0, 0x01, 0x80, 0x00, 0x04}},
        {"HDLC FCS OK without data", 1, 0, 2, {}, {0xC0, 0x01, 0x20}},
        {"V.17 14400 image data", 1, 8, 6, {0xFF}, {0xD0, 0x01, 0xE0, 0x00, 0x00}},
        {"V.27ter 4800 signal end", 1, 2, 7, {}, {0xC4, 0x01, 0x70}},
        {"extension data type", 1, 13, 6, {}, {0xE1, 0x00, 0x01, 0x60}},
        {"version 0 refuses field type 8", 1, 0, 8, {}, {}},
        {"extensible field type", 0, 0, 2, {}, {0xC0, 0x01, 0x10}},
        {"extensible extension field type", 0, 0, 9, {7}, {0xC0, 0x01, 0xC0, 0x40, 0x00, 0x00}},
        {"203 data octets fit", 1, 8, 6, Bytes(203, 0x55), {0xD0, 0x01, 0xE0, 0x00, 0xCA}},
        {"204 data octets would make 209", 1, 8, 6, Bytes(204, 0x55), {}},
        {"unknown data type", 1, 15, 0, {}, {}},
    };
    for (const Case& c : cases) {
        Ifp ifp(c.version0);
        int result = t38_ifp_tx_data(&ifp.state, c.dataType, c.fieldType, c.field.data(), static_cast<int>(c.field.size()));
        if (c.head.empty()) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_TRUE(ifp.sent.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(result, 0) << c.name;
        ASSERT_EQ(ifp.sent.size(), 1u) << c.name;
        Bytes expected = c.head;
        expected.insert(expected.end(), c.field.begin(), c.field.end());
        EXPECT_EQ(ifp.sent[0], expected) << c.name;
        // Decoded back to the same values.
        EXPECT_EQ(ifp.Rx(1, ifp.sent[0]), 0) << c.name;
        ASSERT_EQ(ifp.events.size(), 1u) << c.name;
        EXPECT_EQ(ifp.events[0].rfind("data 1 " + std::to_string(c.dataType) + " " + std::to_string(c.fieldType) + " " +
                                          std::to_string(c.field.size()),
                                      0),
                  0u)
            << c.name << ": " << ifp.events[0];
    }
}

TEST(T38Ifp, GapsAreReportedAndLatePacketsIgnored)
{
    Ifp ifp;
    EXPECT_EQ(ifp.Rx(4, {0x06}), 0);
    EXPECT_EQ(ifp.Rx(7, {0x00}), 0);
    EXPECT_EQ(ifp.Rx(6, {0x02}), 0);
    EXPECT_EQ(ifp.Rx(7, {0x02}), 0);
    EXPECT_EQ(ifp.events, (std::vector<std::string>{"ind 4 3", "missing 5", "missing 6", "ind 7 0"}));
}

TEST(T38Ifp, SequenceWrapsFrom65535To0)
{
    Ifp ifp;
    EXPECT_EQ(ifp.Rx(65534, {0x00}), 0);
    EXPECT_EQ(ifp.Rx(1, {0x06}), 0);
    EXPECT_EQ(ifp.Rx(65535, {0x06}), 0);
    EXPECT_EQ(ifp.Rx(2, {0x04}), 0);
    EXPECT_EQ(ifp.events, (std::vector<std::string>{"ind 65534 0", "missing 65535", "missing 0", "ind 1 3", "ind 2 2"}));
}

TEST(T38Ifp, MalformedPacketsReturnMinusOneAndStillMoveTheSequence)
{
    struct Case {
        const char* name;
        Bytes packet;
        std::vector<std::string> delivered;  // fields handed over before the fault
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"indicator with the data-field bit", {0x86}, {}},
        {"data without the data-field bit", {0x40, 0x01, 0x00}, {}},
        {"data type 9 in the first range", {0xD2, 0x01, 0x00}, {}},
        {"data packet of one octet", {0xC0}, {}},
        {"extension data type cut", {0xE0, 0x00}, {}},
        {"extension data type 6", {0xE1, 0x80, 0x00}, {}},
        {"extension indicator v = 7", {0x21, 0xC0}, {}},
        {"extension indicator cut", {0x20}, {}},
        {"field missing", {0xC0, 0x01}, {}},
        {"field length octets cut", {0xC0, 0x01, 0x80, 0x00}, {}},
        {"field data past the end", {0xC0, 0x01, 0x80, 0x00, 0x04, 1, 2, 3}, {}},
        {"second field cut short", {0xC0, 0x02, 0x80, 0x00, 0x00, 0x09, 0x80, 0x00, 0x05, 1}, {"data 3 0 0 1 9"}},
    };
    uint16_t seq = 0;
    for (const Case& c : cases) {
        Ifp ifp;
        ASSERT_EQ(ifp.Rx(static_cast<uint16_t>(seq + 0), {0x00}), 0);
        ifp.events.clear();
        g_log.clear();
        EXPECT_EQ(ifp.Rx(static_cast<uint16_t>(seq + 3), c.packet), -1) << c.name;
        std::vector<std::string> expected = {"missing " + std::to_string(seq + 1), "missing " + std::to_string(seq + 2)};
        for (const std::string& d : c.delivered)
            expected.push_back(d);
        EXPECT_EQ(ifp.events, expected) << c.name;
        ASSERT_FALSE(g_log.empty()) << c.name;
        EXPECT_EQ(g_log[0], "t38_ifp/0:\tt38_ifp_rx: got a bad PER frame\n") << c.name;
        // The sequence moved past it: the same number again is ignored.
        ifp.events.clear();
        EXPECT_EQ(ifp.Rx(static_cast<uint16_t>(seq + 3), {0x00}), 0) << c.name;
        EXPECT_TRUE(ifp.events.empty()) << c.name;
    }
}

TEST(T38Ifp, FieldCountsAndSeveralFields)
{
    Ifp ifp;
    EXPECT_EQ(ifp.Rx(0, {0xC0, 0x00}), 0);
    EXPECT_TRUE(ifp.events.empty());
    EXPECT_EQ(ifp.Rx(1, {0xC0, 0x02, 0x80, 0x00, 0x01, 0xFF, 0xC8, 0x20, 0xEE}), 0);  // trailing octet ignored
    EXPECT_EQ(ifp.events, (std::vector<std::string>{"data 1 0 0 2 255 200", "data 1 0 2 0"}));
}

TEST(T38Ifp, RefusingIndicatorHandlerMakesThePacketMalformed)
{
    Ifp ifp;
    ifp.indicatorResult = -1;
    EXPECT_EQ(ifp.Rx(0, {0x06}), -1);
}

TEST(T38Ifp, DefaultsLogWhatArrives)
{
    t38_ifp_state state{};
    g_log.clear();
    ASSERT_EQ(t38_ifp_init(&state, Collect, 1), 0);
    const uint8_t data[] = {0xC0, 0x01, 0x80, 0x00, 0x00, 0x01};
    const uint8_t indicator[] = {0x04};
    EXPECT_EQ(t38_ifp_rx(&state, 0, data, sizeof data), 0);
    EXPECT_EQ(t38_ifp_rx(&state, 2, indicator, sizeof indicator), 0);
    EXPECT_EQ(t38_ifp_tx_indicator(&state, 3), 0);
    t38_ifp_free(&state);
    EXPECT_EQ(g_log, (std::vector<std::string>{"t38_ifp/0:\tdefault: got data - seq=0 data=0 field=0 len=1\n",
                                               "t38_ifp/0:\tdefault: seq=1 missing sequence\n",
                                               "t38_ifp/0:\tdefault: seq=2 indicator=2\n",
                                               "t38_ifp/0:\tdefault: got 1 octets of data\n"}));
}

}  // namespace
