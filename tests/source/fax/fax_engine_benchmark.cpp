// Speed of the per-packet and per-bit fax units: UDPTL with redundancy, IFP coding, HDLC.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <vector>

#include "fax/hdlc.h"
#include "fax/t38_ifp.h"
#include "fax/udptl.h"

namespace {

int Quiet(const char*, va_list)
{
    return 0;
}

struct Loop {
    udptl_state tx{};
    udptl_state rx{};
    t38_ifp_state ifp{};
    std::vector<uint8_t> datagram;
    int fields = 0;

    Loop()
    {
        udptl_init(&tx, 3, this, &ifp, Quiet, Send, nullptr);
        udptl_init(&rx, 3, nullptr, &ifp, Quiet, nullptr, ToIfp);
        t38_ifp_init(&ifp, Quiet, 1);
        t38_ifp_set_handlers(&ifp, Field, nullptr, nullptr);
        t38_ifp_set_rx_user(&ifp, this);
        t38_ifp_set_tx_user(&ifp, this);
        t38_ifp_set_tx(&ifp, SendIfp);
        datagram.reserve(2048);
    }
    ~Loop()
    {
        udptl_free(&tx);
        udptl_free(&rx);
        t38_ifp_free(&ifp);
    }
    static int Send(void* user, const uint8_t* d, int length)
    {
        static_cast<Loop*>(user)->datagram.assign(d, d + length);
        return 0;
    }
    static int SendIfp(void* user, const uint8_t* octets, int length)
    {
        return udptl_tx(&static_cast<Loop*>(user)->tx, octets, length) == 1 ? 0 : -1;
    }
    static int ToIfp(void* user, uint16_t seq, const uint8_t* octets, int length)
    {
        return t38_ifp_rx(static_cast<t38_ifp_state*>(user), seq, octets, length);
    }
    static int Field(void* user, uint16_t, int, int, const uint8_t*, int)
    {
        ++static_cast<Loop*>(user)->fields;
        return 0;
    }
};

// One image-data packet of the largest size sent, through IFP encoding, UDPTL
// with three redundant copies, reception and IFP decoding.
void BM_ImagePacketRoundTrip(benchmark::State& state)
{
    Loop loop;
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        t38_ifp_tx_data(&loop.ifp, T38_IFP_DATA_V17_14400, T38_IFP_FIELD_T4_NON_ECM_DATA, data.data(),
                        static_cast<int>(data.size()));
        udptl_rx(&loop.rx, loop.datagram.data(), static_cast<int>(loop.datagram.size()));
    }
    benchmark::DoNotOptimize(loop.fields);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImagePacketRoundTrip)->Arg(36)->Arg(203);

// A 20-octet T.30 frame serialized and deserialized bit by bit, flags included.
void BM_HdlcFrameBits(benchmark::State& state)
{
    std::vector<uint16_t> words(HDLC_BUFFER_WORDS, HDLC_FLAG_WORD);
    std::vector<uint8_t> info(20, 0xA7);
    int count = 2 + hdlc_frame_build(1, info.data(), static_cast<int>(info.size()), words.data() + 2,
                                     HDLC_BUFFER_WORDS - 2) + 2;
    uint8_t buffer[HDLC_RX_BUFFER];
    int frames = 0;
    auto handler = [](void* user, const uint8_t*, int) {
        ++*static_cast<int*>(user);
        return 1;
    };
    int64_t bits = 0;
    for (auto _ : state) {
        hdlc_tx_state tx;
        hdlc_rx_state rx;
        hdlc_tx_init(&tx, HDLC_PREAMBLE_FLAGS, words.data(), count);
        hdlc_rx_init(&rx, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, buffer, sizeof buffer, &frames, handler);
        for (int bit; (bit = hdlc_tx(&tx)) >= 0; ++bits)
            hdlc_rx(&rx, bit);
    }
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(bits);
}
BENCHMARK(BM_HdlcFrameBits);

void BM_HdlcFcs(benchmark::State& state)
{
    std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)), 0x3C);
    for (auto _ : state)
        benchmark::DoNotOptimize(hdlc_fcs(frame.data(), static_cast<int>(frame.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HdlcFcs)->Arg(256);

}  // namespace
