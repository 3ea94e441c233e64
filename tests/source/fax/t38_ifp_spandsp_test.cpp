// IFP packets against spandsp's T.38 core: ours decoded by it, its packets decoded by ours.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/t38_ifp.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Quiet(const char*, va_list)
{
    return 0;
}

// One IFP packet: an indicator, or a data packet with its fields.
struct Field {
    int type;
    Bytes data;
};
struct Packet {
    const char* name;
    int indicator;  // -1 for data
    int dataType;
    std::vector<Field> fields;
};

std::string Describe(int indicator)
{
    return "ind " + std::to_string(indicator);
}

std::string Describe(int dataType, int fieldType, const uint8_t* data, int length)
{
    std::string text = "data " + std::to_string(dataType) + " " + std::to_string(fieldType) + " " + std::to_string(length);
    for (int i = 0; data && i < length; ++i)
        text += " " + std::to_string(data[i]);
    return text;
}

std::vector<std::string> Expected(const Packet& p)
{
    if (p.indicator >= 0)
        return {Describe(p.indicator)};
    std::vector<std::string> out;
    for (const Field& f : p.fields)
        out.push_back(Describe(p.dataType, f.type, f.data.data(), static_cast<int>(f.data.size())));
    return out;
}

const std::vector<Packet>& Packets()
{
    static const std::vector<Packet> packets = {
        {"no signal", T38_IFP_IND_NO_SIGNAL, 0, {}},
        {"CED", T38_IFP_IND_CED, 0, {}},
        {"V.21 preamble", T38_IFP_IND_V21_PREAMBLE, 0, {}},
        {"V.27ter 2400 training", T38_IFP_IND_V27TER_2400_TRAINING, 0, {}},
        {"V.29 9600 training", T38_IFP_IND_V29_9600_TRAINING, 0, {}},
        {"V.17 14400 long training", T38_IFP_IND_V17_14400_LONG_TRAINING, 0, {}},
        {"V.21 HDLC data", -1, T38_IFP_DATA_V21, {{T38_IFP_FIELD_HDLC_DATA, {0xFF, 0xC8, 0x80, 0x00, 0x52}}}},
        {"V.21 FCS OK", -1, T38_IFP_DATA_V21, {{T38_IFP_FIELD_HDLC_FCS_OK, {}}}},
        {"V.21 FCS OK signal end", -1, T38_IFP_DATA_V21, {{T38_IFP_FIELD_HDLC_FCS_OK_SIG_END, {}}}},
        {"V.21 FCS bad", -1, T38_IFP_DATA_V21, {{T38_IFP_FIELD_HDLC_FCS_BAD, {}}}},
        {"V.29 9600 image data", -1, T38_IFP_DATA_V29_9600, {{T38_IFP_FIELD_T4_NON_ECM_DATA, Bytes(180, 0x5A)}}},
        {"V.17 14400 image end", -1, T38_IFP_DATA_V17_14400, {{T38_IFP_FIELD_T4_NON_ECM_SIG_END, {0x00, 0x01}}}},
        {"V.27ter 4800 longest packet", -1, T38_IFP_DATA_V27TER_4800, {{T38_IFP_FIELD_T4_NON_ECM_DATA, Bytes(203, 0xC3)}}},
    };
    return packets;
}

// spandsp's side: records what its core decoded and what it sent.
struct Peer {
    t38_core_state_t* core = nullptr;
    std::vector<std::string> decoded;
    std::vector<Bytes> sent;

    Peer()
    {
        core = t38_core_init(nullptr, Indicator, Data, Missing, this, Tx, this);
        t38_set_t38_version(core, 0);
    }
    ~Peer() { t38_core_free(core); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    static int Indicator(t38_core_state_t*, void* user, int indicator)
    {
        static_cast<Peer*>(user)->decoded.push_back(Describe(indicator));
        return 0;
    }
    static int Data(t38_core_state_t*, void* user, int dataType, int fieldType, const uint8_t* buf, int len)
    {
        static_cast<Peer*>(user)->decoded.push_back(Describe(dataType, fieldType, buf, len));
        return 0;
    }
    static int Missing(t38_core_state_t*, void* user, int, int)
    {
        static_cast<Peer*>(user)->decoded.push_back("missing");
        return 0;
    }
    static int Tx(t38_core_state_t*, void* user, const uint8_t* buf, int len, int)
    {
        static_cast<Peer*>(user)->sent.emplace_back(buf, buf + len);
        return 0;
    }
};

// Our side.
struct Ours {
    t38_ifp_state state{};
    std::vector<std::string> decoded;
    std::vector<Bytes> sent;

    Ours()
    {
        t38_ifp_init(&state, Quiet, 1);
        t38_ifp_set_handlers(&state, Data, Indicator, Missing);
        t38_ifp_set_rx_user(&state, this);
        t38_ifp_set_tx_user(&state, this);
        t38_ifp_set_tx(&state, Tx);
    }
    ~Ours() { t38_ifp_free(&state); }
    Ours(const Ours&) = delete;
    Ours& operator=(const Ours&) = delete;

    static int Tx(void* user, const uint8_t* octets, int length)
    {
        static_cast<Ours*>(user)->sent.emplace_back(octets, octets + length);
        return 0;
    }
    static int Data(void* user, uint16_t, int dataType, int fieldType, const uint8_t* field, int length)
    {
        static_cast<Ours*>(user)->decoded.push_back(Describe(dataType, fieldType, field, length));
        return 0;
    }
    static int Indicator(void* user, uint16_t, int indicator)
    {
        static_cast<Ours*>(user)->decoded.push_back(Describe(indicator));
        return 0;
    }
    static int Missing(void* user, uint16_t)
    {
        static_cast<Ours*>(user)->decoded.push_back("missing");
        return 0;
    }
};

TEST(T38IfpSpandsp, OurPacketsAreDecodedBySpandsp)
{
    Ours ours;
    Peer peer;
    uint16_t seq = 0;
    for (const Packet& p : Packets()) {
        ours.sent.clear();
        peer.decoded.clear();
        if (p.indicator >= 0) {
            ASSERT_EQ(t38_ifp_tx_indicator(&ours.state, p.indicator), 0) << p.name;
        } else {
            const Field& f = p.fields.at(0);
            ASSERT_EQ(t38_ifp_tx_data(&ours.state, p.dataType, f.type, f.data.data(), static_cast<int>(f.data.size())), 0)
                << p.name;
        }
        ASSERT_EQ(ours.sent.size(), 1u) << p.name;
        const Bytes& packet = ours.sent[0];
        EXPECT_EQ(t38_core_rx_ifp_packet(peer.core, packet.data(), static_cast<int>(packet.size()), seq++), 0) << p.name;
        EXPECT_EQ(peer.decoded, Expected(p)) << p.name;
    }
}

TEST(T38IfpSpandsp, SpandspPacketsAreDecodedByOurs)
{
    Ours ours;
    Peer peer;
    uint16_t seq = 0;
    for (const Packet& p : Packets()) {
        peer.sent.clear();
        ours.decoded.clear();
        if (p.indicator >= 0) {
            // spandsp sends an indicator only when it changes: start from another one.
            t38_core_send_indicator(peer.core, p.indicator == 0 ? 1 : 0);
            peer.sent.clear();
            t38_core_send_indicator(peer.core, p.indicator);
        } else {
            const Field& f = p.fields.at(0);
            ASSERT_EQ(t38_core_send_data(peer.core, p.dataType, f.type, f.data.data(), static_cast<int>(f.data.size()),
                                         T38_PACKET_CATEGORY_IMAGE_DATA),
                      0)
                << p.name;
        }
        ASSERT_EQ(peer.sent.size(), 1u) << p.name;
        const Bytes& packet = peer.sent[0];
        EXPECT_EQ(t38_ifp_rx(&ours.state, seq++, packet.data(), static_cast<int>(packet.size())), 0) << p.name;
        EXPECT_EQ(ours.decoded, Expected(p)) << p.name;
        // Both encoders write the same octets for the same packet.
        ours.sent.clear();
        if (p.indicator >= 0)
            t38_ifp_tx_indicator(&ours.state, p.indicator);
        else
            t38_ifp_tx_data(&ours.state, p.dataType, p.fields[0].type, p.fields[0].data.data(),
                            static_cast<int>(p.fields[0].data.size()));
        ASSERT_EQ(ours.sent.size(), 1u) << p.name;
        EXPECT_EQ(ours.sent[0], packet) << p.name;
    }
}

TEST(T38IfpSpandsp, SpandspMultiFieldPacketIsDecodedFieldByField)
{
    Ours ours;
    Peer peer;
    const uint8_t frame[] = {0xFF, 0xC8, 0x84, 0x01};
    t38_data_field_t fields[2] = {{T38_FIELD_HDLC_DATA, frame, sizeof frame}, {T38_FIELD_HDLC_FCS_OK_SIG_END, nullptr, 0}};
    ASSERT_EQ(t38_core_send_data_multi_field(peer.core, T38_DATA_V21, fields, 2, T38_PACKET_CATEGORY_CONTROL_DATA_END), 0);
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(t38_ifp_rx(&ours.state, 0, peer.sent[0].data(), static_cast<int>(peer.sent[0].size())), 0);
    EXPECT_EQ(ours.decoded, (std::vector<std::string>{Describe(0, 0, frame, 4), Describe(0, 4, nullptr, 0)}));
}

}  // namespace
